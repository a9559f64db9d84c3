// The names the suite gives a job's page file in the fax data folder, as
// the job rows' JobFile carries them:
//   S_TMP<n>.tif   a queued send job's (the send program's image; the job
//                  store's rename of a T_TmpLog row)
//   SND<n>.tif     a send job's (the delivery's copy; the job store's rename
//                  of a T_OutLog row; the converted old journals)
//   RCV<n>.<ext>   a received job's (the job store's receive entry, the
//                  extension the caller gave, "tif" by default)
// <n> is the RecId in decimal, at least five digits. Letters match in either
// case (a converted journal may hold "SND00001.TIF").
//
// Nothing else in the data folder is a page file: the journals, dev.ini, the
// request files, a name a caller entered before the rename ("Send0000.tif").
#pragma once

#include <string_view>

namespace zep::page_files {

// A queued send job's page file: "S_TMP<n>.tif".
bool is_queued_page_file_name(std::string_view name);

// Any job's page file: a queued, sent or received job's.
bool is_page_file_name(std::string_view name);

}  // namespace zep::page_files
