// The Debug Adapter Protocol's framing: each message is a header ("Content-Length: N",
// other header fields allowed and ignored, each line ended by "\r\n"), an empty line, then
// N bytes of JSON.
//
// Contracts:
// - read_message(in, body, error): reads one message from `in`. Returns kMessage with the
//   body's bytes in `body`; kEnd when the input ends before a message starts; kMalformed
//   with the reason in `error` when the header has no valid Content-Length or the input
//   ends inside the body (the header is consumed, so the next call reads on after it).
// - write_message(out, body): writes `body` framed, and flushes. False when writing fails.
#ifndef QV_DAP_PROTOCOL_H
#define QV_DAP_PROTOCOL_H

#include <cstdio>
#include <string>

namespace qv::dap {

enum class ReadStatus { kMessage, kEnd, kMalformed };

ReadStatus read_message(std::FILE *in, std::string *body, std::string *error);
bool write_message(std::FILE *out, const std::string &body);

}  // namespace qv::dap

#endif  // QV_DAP_PROTOCOL_H
