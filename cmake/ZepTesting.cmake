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
if(ZEP_BUILD_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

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
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/fixtures ${ARG_INCLUDES})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
    target_compile_definitions(${target} PRIVATE
      ZEP_TEST_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
      ZEP_TEST_LIB_DIR="${CMAKE_BINARY_DIR}/testlibs/${tag}"
      ZEP_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    if(helper_targets OR ARG_LOADS)
      add_dependencies(${target} ${helper_targets} ${ARG_LOADS})
    endif()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endforeach()
endfunction()
