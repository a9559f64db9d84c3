// Creation and mapping of the service's shared buffers (see service_buffers.h).
#include "service_buffers.h"

#include <cstring>

#include "zep/paths.h"
#include "zep/profile.h"
#include "zep/settings_chain.h"
#include "zep/text.h"

namespace zep::tamsel {
namespace {

// The system's error number for a mapping that existed before the call.
constexpr int32_t kErrorAlreadyExists = 183;

struct BufferKind {
  const char* suffix;
  const char* routine;  // the name the log lines give the step
};

BufferKind kind_of(ServiceBuffers::Which which) {
  switch (which) {
    case ServiceBuffers::Which::kSend: return {kSendBufferSuffix, "CmmdCreateSendBuffer"};
    case ServiceBuffers::Which::kReply: return {kReplyBufferSuffix, "CmmdCreateRespBuffer"};
    // Leaves the switch for the return below, so every path out of the function gives a value.
    case ServiceBuffers::Which::kDemand: break;
  }
  return {kDemandBufferSuffix, "CmmdCreateDemandBuffer"};
}

std::string prefixed(const ZEP_SYSTEM_TABLE& table, const char* suffix) {
  return std::string(zep::text::read_field(table.MemoryMapPrefix)) + suffix;
}

}  // namespace

void record_buffer_session(const ZEP_SYSTEM_TABLE&, const std::string& name) {
  // The session record is read beside the session library's BravCtrl.cfg,
  // which is the program's own when that library is not loaded.
  char setting_path[zep::settings::kPathBufferSize] = {};
  // Without a setting path nothing is recorded, and create goes on regardless, since this function
  // reports no result.
  if (!GetCfgSubkeyValue("subkey<Serrow.dll>", zep::settings::kSettingPath, setting_path)) return;
  const std::string file = zep::paths::join(setting_path, protocol_cfg::kFileName);
  constexpr int32_t kSession = 0;
  // The wanted value 0 is also passed as the default, so a missing entry reads as 0 and is not
  // added; a stored 1, for example, is rewritten as 0.
  if (zep::profile::get_int(file, protocol_cfg::kMemoryMapSection, name, kSession) != kSession)
    zep::profile::write_string(file, protocol_cfg::kMemoryMapSection, name, std::to_string(kSession));
}

bool ServiceBuffers::create(Which which, const ZEP_SYSTEM_TABLE& table, std::size_t buffer_size,
                            const LogLine& log) {
  const BufferKind kind = kind_of(which);
  const std::string name = prefixed(table, kind.suffix);
  // The demand buffer has a fixed size, so buffer_size counts only for send and reply.
  const std::size_t size = which == Which::kDemand ? kDemandBufferSize : buffer_size;
  SharedMemory memory = SharedMemory::create_or_open(name, size);
  // An existing mapping is refused here, before the heads are set or the demand area is zeroed, so
  // a second copy never overwrites the buffers of the running one. The member stays as it was.
  if (!memory.valid() || memory.already_existed()) {
    // A valid mapping gets here only because it already existed, so it is logged as 183; otherwise
    // the mapping's own error is logged.
    const int32_t error = memory.valid() ? kErrorAlreadyExists : static_cast<int32_t>(memory.error());
    log(error, std::string("★[WinMain] [") + kind.routine + "] CreateFileMapping 失敗(エラーコード)");
    return false;
  }
  record_buffer_session(table, name);
  switch (which) {
    case Which::kSend:
      send_ = std::move(memory);
      // send_head() reads through send_, so the move has to come first; the same holds for the
      // reply and demand cases.
      send_head()->length = -1;
      break;
    case Which::kReply:
      reply_ = std::move(memory);
      reply_head()->length = -1;
      break;
    case Which::kDemand:
      demand_ = std::move(memory);
      std::memset(demand(), 0, kDemandBufferSize);
      break;
  }
  return true;
}

// Also called by main after a failed step, when later buffers were never made: if the reply step
// fails, only send_ is held. The head and data accessors must not be used afterwards.
void ServiceBuffers::release() {
  demand_.close();
  send_.close();
  reply_.close();
}

CountBufferHold::CountBufferHold(const ZEP_SYSTEM_TABLE& table, const LogLine& log) {
  log(0, "★[WinMain] [CmmdCreateCountBuffer] 開始");
  // Unlike in create, a mapping that already exists is accepted, so a count kept alive by another
  // process carries over.
  memory_ = SharedMemory::create_or_open(prefixed(table, kCountBufferSuffix), kCountBufferSize);
  if (memory_.valid()) {
    // Reading the count needs a valid mapping; the logged code is the count itself, which can be
    // -1.
    log((*this)->open_count, "★[WinMain] [CmmdCreateCountBuffer] ＝カウンタ変数検証");
  } else {
    log(static_cast<int32_t>(memory_.error()), "★[WinMain] [CmmdCreateCountBuffer] CreateFileMapping 失敗");
  }
  // A constructor returns nothing, so callers have to test valid() before using the arrow
  // operator.
  log(valid() ? 1 : 0, "★[WinMain] [CmmdCreateCountBuffer] 終了（＝戻り値）");
}

}  // namespace zep::tamsel
