#include "dap/protocol.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace qv::dap {
namespace {

// One header line without its "\r\n" (or "\n"); false at the end of input before any byte.
bool read_line(std::FILE *in, std::string *line) {
  line->clear();
  int c;
  bool any = false;
  while ((c = std::fgetc(in)) != EOF) {
    any = true;
    if (c == '\n') break;
    line->push_back(static_cast<char>(c));
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return any;
}

bool starts_with_nocase(const std::string &text, const char *prefix) {
  std::size_t i = 0;
  for (; prefix[i] != '\0'; ++i) {
    if (i >= text.size()) return false;
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

}  // namespace

ReadStatus read_message(std::FILE *in, std::string *body, std::string *error) {
  const char kField[] = "content-length:";
  std::string line;
  long long length = -1;
  bool any = false;
  bool bad = false;
  for (;;) {
    if (!read_line(in, &line)) {
      if (!any) return ReadStatus::kEnd;
      *error = "the input ended inside a message's header";
      return ReadStatus::kMalformed;
    }
    // Blank lines between messages are skipped.
    if (line.empty() && !any) continue;
    any = true;
    if (line.empty()) break;
    if (starts_with_nocase(line, kField)) {
      std::string value = line.substr(sizeof kField - 1);
      char *end = nullptr;
      long long n = std::strtoll(value.c_str(), &end, 10);
      while (end != nullptr && *end == ' ') ++end;
      if (end == value.c_str() || end == nullptr || *end != '\0' || n < 0 || n > (1LL << 30)) {
        bad = true;
      } else {
        length = n;
      }
    }
  }
  if (bad || length < 0) {
    *error = "the message's header has no valid Content-Length";
    return ReadStatus::kMalformed;
  }
  // The body grows as it comes: a header's claim alone takes no memory.
  const std::size_t size = static_cast<std::size_t>(length);
  body->clear();
  char buffer[65536];
  while (body->size() < size) {
    std::size_t want = std::min(sizeof buffer, size - body->size());
    std::size_t got = std::fread(buffer, 1, want, in);
    if (got == 0) break;
    body->append(buffer, got);
  }
  if (body->size() != size) {
    *error = "the input ended inside a message's body";
    return ReadStatus::kMalformed;
  }
  return ReadStatus::kMessage;
}

bool write_message(std::FILE *out, const std::string &body) {
  std::string header = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  bool ok = std::fwrite(header.data(), 1, header.size(), out) == header.size() &&
            std::fwrite(body.data(), 1, body.size(), out) == body.size();
  return std::fflush(out) == 0 && ok;
}

}  // namespace qv::dap
