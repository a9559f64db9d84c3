// Error numbers of the mail component, and the error it raises.
//
// The mail component stands in for the outside POP3 and SMTP components that
// the mail libraries drive. Like those components it reports every failure by
// raising an error that carries a 16-bit number and a description; a raised
// error ends the caller's whole operation. The numbers are chosen so that the
// mail libraries' mappings tell their callers what a person needs to know:
//
//   number  raised by  meaning                                          Osprel  Gavrin
//   22000   SMTP       no connection: name not resolved, refused,
//                      unreachable                                          -       -20
//   22001   SMTP       the server closed the connection before it took
//                      the mail (worth another try later)                   -       -21
//   22003   SMTP       an attachment file cannot be read                    -       -25
//   22009   SMTP       the server demands authentication (reply 530/535)    -       -24
//   22011   both       time-out: the server stopped answering             -22/-99  -22
//   22013   SMTP       the server refused with a reply; the description is
//                      the refused command, CR LF CR LF, then the reply
//                      ("RCPT TO:<a@b>\r\n\r\n451 4.3.0 later"), or the
//                      reply alone when the greeting itself refused; the
//                      command is cut to 128 characters                   -      -12 (4xx)
//   22014   POP3       no connection: name not resolved, refused,
//                      unreachable                                        -20      -
//   22015   POP3       mailbox locked or server temporarily unable
//                      ([IN-USE], [SYS/TEMP]); try again later             -21      -
//   22016   POP3       the server broke off or refused the session
//                      outside the login                                   -21      -
//   22017   POP3       login refused: wrong user name or password          -24      -
//   22019   both       TLS could not be set up or the peer not verified  -23/-99  -23
//   22023   SMTP       a field was refused before anything was sent: an
//                      address, subject or header that holds CR or LF, a
//                      header name that is not a plain token, no sender
//                      or no recipient                                      -       -26
//   22024   SMTP       the message could not be composed                    -       -25
//   22030   POP3       an attachment could not be saved                    -99      -
//   22031   POP3       the file to save an attachment to already exists    -99      -
//   22032   POP3       no message with that number or identifier           -99      -
//   22033   POP3       a message field was read before the message was
//                      retrieved                                           -99      -
//   22034   POP3       a message is larger than the answer limit
//                      (ZEP_MAIL_MAX_BYTES, 64 MiB), or its header blocks
//                      are over their bounds (mime_message.h); only that
//                      message fails                                       -99      -
//   22035   POP3       the message listing is larger than the answer
//                      limit                                               -99      -
//   22099   both       any other failure (memory, library error)           -99     -99
//   16387   both       the component could not be created (the invalid-
//                      pointer error a missing component object raises)    -99     -99
//
// (Osprel's pair is OsprelPolling/OsprelCheckAccount.) Nothing else raises.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace zep::mailcomponent {

inline constexpr int32_t kErrorNone = 0;
inline constexpr int32_t kErrorSmtpConnectFailed = 22000;
inline constexpr int32_t kErrorSmtpConnectionLost = 22001;
inline constexpr int32_t kErrorAttachmentUnreadable = 22003;
inline constexpr int32_t kErrorSmtpAuthRequired = 22009;
inline constexpr int32_t kErrorTimedOut = 22011;
inline constexpr int32_t kErrorSmtpRefused = 22013;
inline constexpr int32_t kErrorPop3ConnectFailed = 22014;
inline constexpr int32_t kErrorPop3MailboxBusy = 22015;
inline constexpr int32_t kErrorPop3SessionBroken = 22016;
inline constexpr int32_t kErrorPop3LoginDenied = 22017;
inline constexpr int32_t kErrorTlsFailed = 22019;
inline constexpr int32_t kErrorInvalidField = 22023;
inline constexpr int32_t kErrorComposeFailed = 22024;
inline constexpr int32_t kErrorSaveFailed = 22030;
inline constexpr int32_t kErrorFileExists = 22031;
inline constexpr int32_t kErrorNoSuchMessage = 22032;
inline constexpr int32_t kErrorNotRetrieved = 22033;
inline constexpr int32_t kErrorMessageTooLarge = 22034;
inline constexpr int32_t kErrorListingTooLarge = 22035;
inline constexpr int32_t kErrorInternal = 22099;
// Low 16 bits of the invalid-pointer status (0x80004003).
inline constexpr int32_t kErrorNoObject = 0x4003;

// The raised error: the number above and a description for people (and, for
// kErrorSmtpRefused, for the reply parser of the mail sender).
class Error : public std::runtime_error {
 public:
  Error(int32_t code, const std::string& description)
      : std::runtime_error(description), code_(code) {}
  int32_t code() const { return code_; }
  std::string description() const { return what(); }

 private:
  int32_t code_;
};

}  // namespace zep::mailcomponent
