// The old-data conversion run of the journal program ("Ravelle -convert"):
// brings the data of an earlier release, kept under the Directory Path, into
// the current layout and ends. No window, no trace lines; the user sees at
// most one message.
//
// Layouts:
//   A  NorbelNet.mdb lies in the Setting Path already: the images of
//      FaxData (SND/RCV 00001-00999 .tif) lose their read-only mark, FaxData's
//      whole content moves into the Fax Data Path, the images there are marked
//      read-only, and the cover sheets (common/*.kqt) move into the Setting
//      Path's cover-sheet folder.
//   B  otherwise: the old journals Send/SndRavelle.mdb and Recv/RcvRavelle.mdb
//      (format "3.0") and the old address database Norbel.mdb are rebuilt in
//      the current schema (the images copied beside the new journals), then
//      the cover sheets move as in A.
// A journal or address database whose new file exists already is skipped,
// and old files are never deleted, so a later run converts what is left.
//
// Files: moves and copies match Windows wildcards, make their destination
// folders and never replace a file that is there (its source stays). A
// new database is built under a temporary name beside its final one and
// takes the final name only when complete, so a run that dies midway leaves
// no half-made file that a later run would take for done; a later run
// removes such a leftover and builds again.
//
// Result (the program's exit code): kDone (0) when the run ended normally,
// also when there was nothing to do; kFailed (1) when the failure message
// was shown; kUnhandledError (2) when an error it does not handle (an old
// file that is no database, a file that cannot be marked or deleted) ended
// it with a message showing the error's own text.
//
// Callers: the journal program's start, for the argument "-convert", once,
// on its only thread; tests.
#pragma once

#include "zep/form/record_access.h"

namespace zep::journal::convert {

inline constexpr int kDone = 0;
inline constexpr int kFailed = 1;
inline constexpr int kUnhandledError = 2;

struct ConversionOptions {
  // The retries of each row's statement on the new file.
  form::RetryRule row_retry = {};
};

// The run itself: kDone or kFailed. Errors it does not handle are thrown
// (db::Error, std::system_error).
int ConvertOldData(const ConversionOptions& options = {});

// The program's conversion run: ConvertOldData, with an error it does not
// handle shown in a message box; the exit code.
int RunConversion(const ConversionOptions& options = {});

}  // namespace zep::journal::convert
