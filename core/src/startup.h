// Start-up and shut-down of Quorrel.so in one process: the per-process state,
// QuorrelInit (make or open the shared block and fill it when this process
// made it), QuorrelTerm, the PDF writer binding, and the attach and detach
// sequences that the library's load and unload run.
//
// Owns the process's mapping of the shared block and the PDF writer library.
// Invariants: shared_block() is null exactly when the library did not load
// in this process (every export then answers kQuorrelNotLoaded); the state is
// written only at attach and detach, so exports read it without a lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "zep/library.h"
#include "zep/quorrel_config.h"

namespace zep::quorrel {

inline constexpr int32_t kInitFailed = -1;

// The block mapped in this process, or null when the library did not load.
QUORREL_SHAREMEM* shared_block();

// The 32-bit word at `Offset` of the block, for the counts and masks that
// processes change together. The record is packed, so the word is reached by
// its offset; that offset is 4-byte aligned within a page-aligned mapping, so
// the word can still be changed atomically.
template <std::size_t Offset>
std::atomic_ref<int32_t> shared_word(QUORREL_SHAREMEM& block) {
  static_assert(Offset % alignof(int32_t) == 0);
  return std::atomic_ref<int32_t>(*reinterpret_cast<int32_t*>(reinterpret_cast<char*>(&block) + Offset));
}

// The library's own file and folder, and the current folder at load.
const std::filesystem::path& module_path();

// QuorrelInit: `module_address` is any address inside the library (it finds
// the library's file). 0 the block is made or opened; -1 it cannot be.
int32_t QuorrelInit(const void* module_address);
int32_t QuorrelTerm();

// The whole load and unload sequences of the library.
void process_attach(const void* module_address);
void process_detach();

// The PDF writer Teskel bound from `folder` (all five entries or none).
// 1 bound; 0 not bound.
int32_t LoadTeskel(const char* folder);
int32_t FreeTeskel();
// The bound PDF writer (all five entries), or null when it is not bound.
const library::Library* bound_teskel();

}  // namespace zep::quorrel
