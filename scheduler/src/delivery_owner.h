// The owner record of one group's delivery: "DELIVERY.own" in the local data
// folder, beside the queue. A pass writes it before the group's first send
// row is made and removes it when the group is done; a scheduler killed in
// between leaves it, and the next start of the delivery thread finishes the
// group from it before any pass runs (see delivery_pass.cpp for the order of
// a group and what each gap leaves).
//
// Only the delivery thread of one scheduler reads and writes the record; it
// is replaced whole (atomic_file), so a reader sees one version of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zep/system_table.h"

namespace zep::scheduler::delivery {

struct DeliveryOwner {
  enum class Stage {
    kEntering,   // send rows being made (not yet waiting), queued rows taken
    kReleasing,  // every row made: the rows are to be made waiting, the queued rows finished and freed
  };
  int32_t pid = 0;
  uint64_t start_time = 0;  // with the pid: the process, not a later one given its pid
  Stage stage = Stage::kEntering;
  std::string target_folder;  // the store's folder of the send rows, ending in "/"
  std::string com_name;       // ComName the group's send rows carry
  std::string page_file;      // the queued rows' page file (their JobFile)
  int32_t err = 0;            // the code the rows are closed with; 0: they are sent
  bool release = false;       // releasing: the rows are made waiting (no error, all made)
  // releasing: the queued rows are freed once finished. Not when their
  // JobFile is no page file: the store would delete the file it names.
  bool free_queued = true;
  int32_t first_rec_id = 0;   // the group's first send row; 0 until it is made
  int32_t last_rec_id = 0;    // the group's last send row (releasing)
  std::vector<int32_t> queued;  // the queued rows the group handled (releasing)
};

// The record of this process, stage kEntering.
DeliveryOwner new_owner();
// False when the record could not be written (the pass then stops before the
// effect it was to guard).
bool write_owner(const std::string& data_folder, const DeliveryOwner& owner);
std::optional<DeliveryOwner> read_owner(const std::string& data_folder);
void remove_owner(const std::string& data_folder);

// Finishes the group a killed pass left, when its owner is dead: a group
// being entered is taken back (its send rows freed, its copied pages
// deleted; its queued rows, still taken, are delivered again by the
// recovery passes); a group being released is released (rows made waiting,
// queued rows finished and freed). False when it could not be finished now
// (the store or the target's journal did not answer): no pass may run
// before it is, or a redelivery would meet the dead pass's rows.
bool recover_interrupted_delivery(const ZEP_SYSTEM_TABLE& table, const std::string& data_folder);

}  // namespace zep::scheduler::delivery
