// What a send program, a merge or a print job that was killed left behind,
// cleared at the start of the send program's one instance on this PC, before
// its window takes any work: the temporary files of its targets that no
// live writer holds (a half copy of a job image, of the fax document or of a
// work file of the cover-sheet folder).
//
// Callers: the program's start (tollan_start.cpp), once the instance lock is
// held.
#pragma once

namespace zep::tollan {

void ClearAfterKilledSend();

}  // namespace zep::tollan
