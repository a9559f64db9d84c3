// SNMPv1 requests over net-snmp's single-session API; see snmp_session.h.
#include "snmp_session.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <arpa/inet.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "zep/ferrad.h"

namespace ferrad {
namespace {

// net-snmp's one-time set-up: no configuration or persistent files are read
// or written (the library serves a program that has its own settings), no MIB
// file is read (every identifier is numeric) and nothing is printed.
//   - An empty MIB search path and an empty module list ("mibs :", taken in
//     before the MIB start-up reads its list) leave nothing to look for, also
//     where $MIBDIRS or $MIBS name some: otherwise every module of net-snmp's
//     default list that the machine lacks is one "Cannot find module" line.
//   - Logging goes to a handler that drops it: with every handler disabled
//     net-snmp falls back to standard error, so disabling alone prints.
std::once_flag g_init_once;
std::atomic<bool> g_initialised{false};

void init_library() {
  std::call_once(g_init_once, [] {
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_CONFIG_LOAD, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
    netsnmp_set_mib_directory("");
    char no_modules[] = "mibs :";
    netsnmp_config_remember(no_modules);  // net-snmp keeps a copy
    snmp_disable_log();
    netsnmp_register_loghandler(NETSNMP_LOGHANDLER_NONE, LOG_EMERG);
    init_snmp("ferrad");
    g_initialised = true;
  });
}

std::string format_oid(const oid* name, size_t length) {
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    if (i > 0) text += '.';
    text += std::to_string(name[i]);
  }
  return text;
}

std::string format_value(const netsnmp_variable_list& var) {
  switch (var.type) {
    case ASN_INTEGER:
      return std::to_string(*var.val.integer);
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
    case ASN_UINTEGER:
      // net-snmp keeps these in a long; the wire value is 32 bits unsigned.
      return std::to_string(static_cast<uint32_t>(*var.val.integer));
    case ASN_COUNTER64: {
      const uint64_t value = (static_cast<uint64_t>(var.val.counter64->high) << 32) | var.val.counter64->low;
      return std::to_string(value);
    }
    case ASN_OBJECT_ID:
      return format_oid(var.val.objid, var.val_len / sizeof(oid));
    case ASN_IPADDRESS: {
      if (var.val_len != 4) return {};
      char text[INET_ADDRSTRLEN] = {};
      ::inet_ntop(AF_INET, var.val.string, text, sizeof text);
      return text;
    }
    case ASN_OCTET_STR:
    case ASN_OPAQUE:
    case ASN_BIT_STR:
      return std::string(reinterpret_cast<const char*>(var.val.string), var.val_len);
    default:
      return {};
  }
}

}  // namespace

void shutdown_library() {
  if (g_initialised.exchange(false)) snmp_shutdown("ferrad");
}

std::vector<unsigned long> parse_oid(std::string_view text) {
  if (!text.empty() && text.front() == '.') text.remove_prefix(1);
  std::vector<unsigned long> parts;
  if (text.empty()) return {};
  unsigned long value = 0;
  bool digits = false;
  for (char c : text) {
    if (c == '.') {
      if (!digits) return {};
      parts.push_back(value);
      value = 0;
      digits = false;
    } else if (c >= '0' && c <= '9') {
      if (value > (0xFFFFFFFFUL - static_cast<unsigned long>(c - '0')) / 10) return {};
      value = value * 10 + static_cast<unsigned long>(c - '0');
      digits = true;
    } else {
      return {};
    }
  }
  if (!digits) return {};
  parts.push_back(value);
  if (parts.size() > MAX_OID_LEN) return {};
  return parts;
}

SnmpSession::SnmpSession(std::string_view address, std::string_view community, int32_t timeout_ms,
                         int32_t retries) {
  in_addr parsed{};
  const std::string host(address);
  if (::inet_pton(AF_INET, host.c_str(), &parsed) != 1 || community.empty()) return;
  init_library();
  netsnmp_session setup;
  snmp_sess_init(&setup);
  const std::string peer = "udp:" + host + ":161";
  std::string community_copy(community);
  setup.version = SNMP_VERSION_1;
  setup.peername = const_cast<char*>(peer.c_str());
  setup.community = reinterpret_cast<u_char*>(community_copy.data());
  setup.community_len = community_copy.size();
  setup.timeout = static_cast<long>(timeout_ms) * 1000L;
  setup.retries = retries;
  session_ = snmp_sess_open(&setup);  // copies what it keeps
}

SnmpSession::~SnmpSession() {
  if (session_ != nullptr) snmp_sess_close(session_);
}

Answer SnmpSession::request(int32_t function, const std::vector<std::string>& oids) {
  Answer answer;
  if (session_ == nullptr) {
    answer.result = FERRAD_SESSION_FAILED;
    return answer;
  }
  netsnmp_pdu* pdu = snmp_pdu_create(function == FERRAD_FUNC_GET ? SNMP_MSG_GET : SNMP_MSG_GETNEXT);
  for (const std::string& text : oids) {
    std::vector<unsigned long> parts = parse_oid(text);
    if (parts.empty()) {
      snmp_free_pdu(pdu);
      answer.result = FERRAD_BAD_ARGUMENT;
      return answer;
    }
    std::vector<oid> name(parts.begin(), parts.end());
    snmp_add_null_var(pdu, name.data(), name.size());
  }
  netsnmp_pdu* response = nullptr;
  const int status = snmp_sess_synch_response(session_, pdu, &response);  // frees pdu
  std::unique_ptr<netsnmp_pdu, void (*)(netsnmp_pdu*)> owned(response, snmp_free_pdu);
  if (status == STAT_TIMEOUT) {
    answer.result = FERRAD_TIMEOUT;
  } else if (status != STAT_SUCCESS || response == nullptr) {
    answer.result = FERRAD_SESSION_FAILED;
  } else if (response->errstat == SNMP_ERR_NOSUCHNAME) {
    answer.result = FERRAD_NO_SUCH_OBJECT;
  } else if (response->errstat != SNMP_ERR_NOERROR) {
    answer.result = FERRAD_AGENT_ERROR;
  } else {
    for (netsnmp_variable_list* var = response->variables; var != nullptr; var = var->next_variable)
      answer.varbinds.push_back({format_oid(var->name, var->name_length), var->type, format_value(*var)});
    if (answer.varbinds.size() != oids.size()) answer.result = FERRAD_AGENT_ERROR;
  }
  return answer;
}

}  // namespace ferrad
