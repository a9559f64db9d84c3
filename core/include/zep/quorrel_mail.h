// The mail export of Quorrel.so: one plain-text mail to one address through
// an SMTP server.
//
// Results: 0 sent; -1 the mail component failed (the debug log's line
// "QuorrelUtySendMail メール送信エラー" carries its code, 0x800A0000 | its
// number, and the text "Error: <number> (HRESULT=0x........) <description> ");
// -8 a NULL record; -1 also when the library did not load.
#pragma once

#include <cstddef>
#include <cstdint>

#ifndef QUORREL_API
#define QUORREL_API extern "C" __attribute__((visibility("default")))
#endif

#pragma pack(push, 4)

// The mail to send. The record ends behind the text's terminating zero.
struct QUORREL_SENDMAIL {
  char mail[256];         // recipient
  char smtp_server[256];
  int32_t port;           // 0: 25
  char from[256];         // empty: the recipient is the sender
  char subject[256];
  int32_t len;            // length of text; only traced
  char text[1];           // the body, up to its zero
};

#pragma pack(pop)

static_assert(offsetof(QUORREL_SENDMAIL, smtp_server) == 256);
static_assert(offsetof(QUORREL_SENDMAIL, port) == 512);
static_assert(offsetof(QUORREL_SENDMAIL, from) == 516);
static_assert(offsetof(QUORREL_SENDMAIL, subject) == 772);
static_assert(offsetof(QUORREL_SENDMAIL, len) == 1028);
static_assert(offsetof(QUORREL_SENDMAIL, text) == 1032);

QUORREL_API int32_t QuorrelUtySendMail(const QUORREL_SENDMAIL* pSendMail);
