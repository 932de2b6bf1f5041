#include "debug/qvtracefile.h"

#include <cstdio>
#include <string>
#include <utility>

#include "host/args.h"
#include "host/sds.h"

namespace qv {

const char kQvtracefileWrongArgs[] = "wrong args. in call to QVTRACEFILE";
const char kQvtracefileCannotWrite[] = "cannot write file in QVTRACEFILE";

namespace {

// Reads a decimal of one to nine digits at text[*at], moving *at past it.
bool read_number(const std::string &text, std::size_t *at, long *value) {
  std::size_t start = *at;
  long n = 0;
  while (*at < text.size() && text[*at] >= '0' && text[*at] <= '9' && *at - start < 9) {
    n = n * 10 + (text[*at] - '0');
    ++*at;
  }
  if (*at == start || (*at < text.size() && text[*at] >= '0' && text[*at] <= '9')) return false;
  *value = n;
  return true;
}

}  // namespace

bool lcov_tracefile(const std::string &source, const std::string &hits, std::string *out) {
  std::string text = "TN:\nSF:" + source + "\n";
  long found = 0;
  long hit = 0;
  std::size_t at = 0;
  for (;;) {
    while (at < hits.size() && (hits[at] == ' ' || hits[at] == '\t')) ++at;
    if (at == hits.size()) break;
    long line = 0;
    long count = 0;
    if (!read_number(hits, &at, &line) || line == 0 || at == hits.size() || hits[at] != ',')
      return false;
    ++at;
    if (!read_number(hits, &at, &count)) return false;
    if (at < hits.size() && hits[at] != ' ' && hits[at] != '\t') return false;
    text += "DA:" + std::to_string(line) + "," + std::to_string(count) + "\n";
    ++found;
    if (count > 0) ++hit;
  }
  text += "LF:" + std::to_string(found) + "\nLH:" + std::to_string(hit) + "\nend_of_record\n";
  *out = std::move(text);
  return true;
}

int qvtracefile() {
  const sds_resbuf *args = sds_getargs();
  const char *path = string_of(args);
  const char *source = path != nullptr ? string_of(args->next) : nullptr;
  const char *hits = source != nullptr ? string_of(args->next->next) : nullptr;
  std::string text;
  if (hits == nullptr || args->next->next->next != nullptr || *path == '\0' ||
      !lcov_tracefile(source, hits, &text)) {
    sds_fail(kQvtracefileWrongArgs);
    return 0;
  }
  std::FILE *file = std::fopen(path, "wb");
  if (file == nullptr) {
    sds_fail(kQvtracefileCannotWrite);
    return 0;
  }
  bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (std::fclose(file) != 0 || !written) {
    std::remove(path);
    sds_fail(kQvtracefileCannotWrite);
    return 0;
  }
  sds_retvoid();
  return 1;
}

}  // namespace qv
