// The culprit benchmark: how often `qv check` names the line of a typical mistake.
//
// Takes balanced, well-indented LISP files, makes every single edit of four kinds that
// programmers make by mistake (delete a ')', add a ')' at the end of a line, delete a '"',
// delete a '('), keeps the edits that unbalance the file, and counts per kind how often the
// first diagnostic names the edited line, and how often any diagnostic (notes included) does.
// Prints the table.
//
// Usage: culprit_bench [--misses] [--plain] FILE...
//   --misses  also lists each edit whose first diagnostic missed, with what was reported
//   --plain   counts the balance checker's plain facts instead (lines only, no culprit
//             finder), for comparison
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cli/balance.h"
#include "cli/culprit.h"
#include "text/textfile.h"

namespace {

struct Tally {
  const char *name;
  long kept = 0, first = 0, any = 0;
};

// The line (from 1) of byte `at` of `text`.
std::uint64_t line_of(std::string_view text, std::size_t at) {
  std::uint64_t line = 1;
  for (std::size_t i = 0; i < at; ++i) line += text[i] == '\n';
  return line;
}

bool misses = false;  // --misses
bool plain = false;   // --plain

void judge(const std::string &file, std::string_view text, std::uint64_t line, Tally &tally) {
  std::vector<qv::BalanceDiagnostic> facts = qv::balance_check(text);
  if (facts.empty()) return;  // the edit left the file balanced
  ++tally.kept;
  std::vector<qv::Diagnostic> found;
  if (plain) {
    for (const qv::BalanceDiagnostic &d : facts) {
      found.push_back({qv::Diagnostic::Severity::kError, d.line, 1, qv::balance_message(d)});
    }
  } else {
    found = qv::culprit_check(text);
  }
  bool first = !found.empty() && found.front().line == line;
  bool any = false;
  for (const qv::Diagnostic &d : found) any = any || d.line == line;
  tally.first += first;
  tally.any += any;
  if (misses && !first) {
    std::printf("miss %s: %s line %llu; first: %llu:%llu %s\n", tally.name, file.c_str(),
                static_cast<unsigned long long>(line),
                found.empty() ? 0ull : static_cast<unsigned long long>(found.front().line),
                found.empty() ? 0ull : static_cast<unsigned long long>(found.front().column),
                found.empty() ? "(nothing)" : found.front().message.c_str());
  }
}

double percent(long part, long whole) {
  return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--misses") == 0) {
      misses = true;
    } else if (std::strcmp(argv[i], "--plain") == 0) {
      plain = true;
    } else {
      files.push_back(argv[i]);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: culprit_bench [--misses] [--plain] FILE...\n");
    return 2;
  }
  Tally tallies[] = {{"delete ')'"}, {"add ')' at end of line"}, {"delete '\"'"}, {"delete '('"}};
  int status = 0;
  for (const std::string &file : files) {
    std::string text;
    if (!qv::read_text_file(file, text)) {
      std::fprintf(stderr, "culprit_bench: cannot read %s\n", file.c_str());
      return 2;
    }
    if (!qv::balance_check(text).empty()) {
      std::fprintf(stderr, "culprit_bench: %s does not balance; skipped\n", file.c_str());
      status = 1;
      continue;
    }
    for (std::size_t at = 0; at < text.size(); ++at) {
      char c = text[at];
      int kind = c == ')' ? 0 : c == '"' ? 2 : c == '(' ? 3 : -1;
      if (kind >= 0) {
        std::string edited = text.substr(0, at) + text.substr(at + 1);
        judge(file, edited, line_of(text, at), tallies[kind]);
      }
      if (c == '\n' || at + 1 == text.size()) {
        std::size_t end = c == '\n' ? at : at + 1;
        std::size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
        start = start == std::string::npos || start >= end ? 0 : start + 1;
        if (text.find_first_not_of(" \t\r", start) >= end) continue;  // blank line
        std::string edited = text.substr(0, end) + ")" + text.substr(end);
        judge(file, edited, line_of(text, end), tallies[1]);
      }
    }
  }
  long kept = 0, first = 0, any = 0;
  std::printf("%-24s %6s %18s %18s\n", "edit", "kept", "first diagnostic", "any diagnostic");
  for (const Tally &t : tallies) {
    std::printf("%-24s %6ld %11ld %5.1f%% %11ld %5.1f%%\n", t.name, t.kept, t.first,
                percent(t.first, t.kept), t.any, percent(t.any, t.kept));
    kept += t.kept;
    first += t.first;
    any += t.any;
  }
  std::printf("%-24s %6ld %11ld %5.1f%% %11ld %5.1f%%\n", "all", kept, first, percent(first, kept),
              any, percent(any, kept));
  return status;
}
