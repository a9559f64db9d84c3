// What a send program, a merge or a print job that was killed left behind,
// cleared at the start of the send program's one instance on this PC, before
// its window takes any work:
//   - the temporary files of its targets that no live writer holds (a half
//     copy of a job image, of the fax document or of a work file of the
//     cover-sheet folder);
//   - the fax document of a send killed while its jobs were made waiting
//     (under its sending name, job_entry.h): when its jobs never became
//     waiting it is named back, and the send can be made again; when they
//     wait it is deleted, or named back for the destinations the send had
//     not entered, and "Message61" says so. A new document that took its
//     place meanwhile stays, and so does the old one (and its entered jobs,
//     until a later start);
//   - the queued jobs this PC entered and never made waiting (T_TmpLog rows
//     in Status 3 with this computer's name), with their images. Only this
//     program enters them, and no send of it runs before its window, so none
//     of them can still be on its way to waiting. The store chooses and
//     frees them under one hold of its lock (ZepTempFreeEntered); when it
//     cannot free them all, their images are deleted here and the rows freed
//     once more.
//
// Callers: the program's start (tollan_start.cpp), once the instance lock is
// held.
#pragma once

namespace zep::tollan {

void ClearAfterKilledSend();

}  // namespace zep::tollan
