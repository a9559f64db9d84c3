// The reader's fuzz target once more, built with a read buffer of a few
// hundred bytes (delimited/CMakeLists.txt) instead of a few: large enough for
// lines to be read straight from the buffer and for the count to take whole
// 64-byte blocks, which a tiny buffer never allows, and still small enough
// that buffer edges fall inside most inputs.
#include "delvor_reader_fuzz.cpp"
