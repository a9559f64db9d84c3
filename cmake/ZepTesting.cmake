# Test helpers shared by every folder.
#
# zep_add_tests(<folder-tag> LIBS <libs...> [LOADS <targets...>] [INCLUDES <dirs...>]):
# one GoogleTest program per <folder>/tests/*_test.cpp, registered with CTest
# through gtest_discover_tests. LOADS names the libraries the tests bind at run
# time (as their callers do), so they are built first; INCLUDES adds include
# folders (tests/peers for the tests that start real servers).
# Programs under <folder>/tests/helpers/*.cpp are built as plain executables that
# tests start as real processes (they land in the bin folder beside the tests).
# Sources under <folder>/tests/libs/*.cpp become small loadable modules named
# after the file (Vantrel.cpp -> Vantrel.so) in <build>/testlibs, for binding
# tests; tests find them through ZEP_TEST_LIB_DIR.
#
# Test programs read their build and source folders at run time
# (tests/fixtures/zep_test_paths.h), so that one compiled object serves every
# clone through the compiler cache. They share one of two precompiled headers:
# cmake/pch/test_common.h, or cmake/pch/test_qt.h for programs that reach Qt
# through their libraries. A precompiled header is only usable with the flags
# it was made with, so each is made by a small host program with the flags of
# its kind of test program, and the tests reuse it.
option(ZEP_TEST_PCH "Test programs share precompiled headers" ON)

if(ZEP_BUILD_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
  # Every test program fails a test that leaves a process running
  # (tests/fixtures/leftover_check.cpp), compiled once and linked into each.
  add_library(zep_leftover_check OBJECT ${CMAKE_SOURCE_DIR}/tests/fixtures/leftover_check.cpp)
  target_link_libraries(zep_leftover_check PRIVATE GTest::gtest)
endif()

# Collects what linking <libs> passes on to a test program's compile: the
# compile definitions and options of every target reached through public link
# dependencies (a private dependency of a static library only links, it
# passes no flags on). <out_flags> gets them as one sorted list. A package
# target that cannot be seen here (an imported target made without GLOBAL in
# some folder) gives flags nobody can read: the list then names it, so that
# only programs linking the very same things share a header.
function(_zep_inherited_flags out_flags)
  set(flags)
  set(seen)
  set(pending ${ARGN})
  while(pending)
    list(POP_FRONT pending item)
    if(item IN_LIST seen)
      continue()
    endif()
    if(NOT TARGET "${item}")
      if(item MATCHES "::")
        list(APPEND flags "UNSEEN=${item}")
      endif()
      continue()
    endif()
    list(APPEND seen "${item}")
    get_target_property(aliased "${item}" ALIASED_TARGET)
    if(aliased)
      list(APPEND pending "${aliased}")
    endif()
    foreach(property INTERFACE_COMPILE_DEFINITIONS INTERFACE_COMPILE_OPTIONS)
      get_target_property(values "${item}" ${property})
      if(values)
        foreach(value ${values})
          list(APPEND flags "${property}=${value}")
        endforeach()
      endif()
    endforeach()
    get_target_property(interface "${item}" INTERFACE_LINK_LIBRARIES)
    if(interface)
      foreach(dependency ${interface})
        if(NOT dependency MATCHES "^\\$<LINK_ONLY:")
          list(APPEND pending "${dependency}")
        endif()
      endforeach()
    endif()
  endwhile()
  list(REMOVE_DUPLICATES flags)
  list(SORT flags)
  set(${out_flags} "${flags}" PARENT_SCOPE)
endfunction()

# The host target whose precompiled header a test program reuses: one per
# set of inherited flags (a precompiled header is refused by a compile whose
# macros differ, glibc's _REENTRANT from a pkg-config module as much as Qt's),
# made on first use in the folder that first needs it, where the targets
# behind the flags are known. Programs that link Qt Widgets themselves get
# Qt's headers in theirs; a program that reaches Qt only through a library
# does not, since its sources may use names that Qt's keywords take.
function(_zep_test_pch_host out flags qt_headers)
  if(qt_headers)
    set(header ${CMAKE_SOURCE_DIR}/cmake/pch/test_qt.h)
  else()
    set(header ${CMAKE_SOURCE_DIR}/cmake/pch/test_common.h)
  endif()
  string(MD5 signature "${qt_headers};${flags}")
  string(SUBSTRING "${signature}" 0 8 signature)
  set(host zep_test_pch_${signature})
  if(NOT TARGET ${host})
    add_executable(${host} ${CMAKE_SOURCE_DIR}/cmake/pch/pch_host.cpp)
    target_include_directories(${host} PRIVATE ${CMAKE_SOURCE_DIR}/tests/fixtures ${CMAKE_SOURCE_DIR}/cmake/pch)
    target_link_libraries(${host} PRIVATE GTest::gtest Threads::Threads)
    if(qt_headers)
      target_link_libraries(${host} PRIVATE Qt6::Widgets)
    endif()
    foreach(flag ${flags})
      if(flag MATCHES "^INTERFACE_COMPILE_DEFINITIONS=(.*)$")
        target_compile_definitions(${host} PRIVATE "${CMAKE_MATCH_1}")
      elseif(flag MATCHES "^INTERFACE_COMPILE_OPTIONS=(.*)$")
        target_compile_options(${host} PRIVATE "${CMAKE_MATCH_1}")
      endif()
    endforeach()
    target_compile_options(${host} PRIVATE ${ZEP_TEST_COMPILE_OPTIONS})
    target_precompile_headers(${host} PRIVATE ${header})
  endif()
  set(${out} ${host} PARENT_SCOPE)
endfunction()

function(zep_add_tests tag)
  if(NOT ZEP_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS;LOADS;INCLUDES" ${ARGN})
  file(GLOB helper_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/helpers/*.cpp)
  set(helper_targets)
  foreach(src ${helper_sources})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/fixtures)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} Threads::Threads)
    list(APPEND helper_targets ${name})
  endforeach()
  file(GLOB lib_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/libs/*.cpp)
  foreach(src ${lib_sources})
    get_filename_component(name ${src} NAME_WE)
    set(lib_target ${tag}_testlib_${name})
    add_library(${lib_target} MODULE ${src})
    set_target_properties(${lib_target} PROPERTIES OUTPUT_NAME ${name} PREFIX "" SUFFIX ".so"
      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/testlibs/${tag})
    list(APPEND helper_targets ${lib_target})
  endforeach()
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  foreach(src ${test_sources})
    get_filename_component(name ${src} NAME_WE)
    set(target ${tag}_${name})
    add_executable(${target} ${src})
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/fixtures ${CMAKE_SOURCE_DIR}/cmake/pch
                                                  ${ARG_INCLUDES})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads
                                            zep_leftover_check)
    target_compile_definitions(${target} PRIVATE "ZEP_TEST_LIB_DIR=(::zep::test_paths::lib_dir(\"${tag}\"))")
    target_compile_options(${target} PRIVATE ${ZEP_TEST_COMPILE_OPTIONS})
    if(ZEP_TEST_PCH)
      set_property(GLOBAL APPEND PROPERTY ZEP_TEST_PCH_USERS ${target})
    else()
      target_compile_options(${target} PRIVATE -include ${CMAKE_SOURCE_DIR}/tests/fixtures/zep_test_paths.h)
    endif()
    if(helper_targets OR ARG_LOADS)
      add_dependencies(${target} ${helper_targets} ${ARG_LOADS})
    endif()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endforeach()
endfunction()

# Gives each test program its precompiled header once the whole tree is
# configured, when every library it links and every flag they pass on is
# known (a folder's tests may link libraries of a folder configured later).
function(_zep_assign_test_pch)
  get_property(users GLOBAL PROPERTY ZEP_TEST_PCH_USERS)
  foreach(target ${users})
    get_target_property(links ${target} LINK_LIBRARIES)
    _zep_inherited_flags(inherited_flags ${links})
    set(qt_headers OFF)
    if("Qt6::Widgets" IN_LIST links)
      set(qt_headers ON)
    endif()
    if(inherited_flags MATCHES "\\$<TARGET_PROPERTY:")
      # A flag that names the program's own properties (Qt Test's build
      # folder) differs from program to program: no shared header serves it.
      target_compile_options(${target} PRIVATE -include ${CMAKE_SOURCE_DIR}/tests/fixtures/zep_test_paths.h)
      continue()
    endif()
    _zep_test_pch_host(host "${inherited_flags}" ${qt_headers})
    target_precompile_headers(${target} REUSE_FROM ${host})
  endforeach()
endfunction()
if(ZEP_BUILD_TESTS AND ZEP_TEST_PCH)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _zep_assign_test_pch)
endif()
