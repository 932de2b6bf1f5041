// The culprit benchmark: how often `qv check` names the line of a typical mistake.
//
// Takes balanced LISP files, makes single edits of four kinds that programmers make by
// mistake (delete a ')', add a ')' at the end of a line, delete a '"', delete a '('), keeps
// the edits that unbalance the file, and counts per kind how often the first diagnostic names
// the edited line, and how often any diagnostic (notes included) does. Prints the table.
//
// By default every site of every kind is edited. With --sample N, at most N sites of each
// kind per file are, chosen by a generator with a fixed seed (the same sites on every run and
// every platform). With --halves the files are split by a hash of their name into two halves,
// one to tune the finder on (even hash) and one held out (odd hash), and a table is printed
// for each half and for the whole. A folder named on the command line stands for the .lsp
// files under it; files that do not balance are skipped (with a count).
//
// Usage: culprit_bench [--misses] [--plain] [--sample N] [--halves] FILE|FOLDER...
//   --misses  also lists each edit whose first diagnostic missed, with what was reported (in
//             the tuning half only, with --halves)
//   --plain   counts the balance checker's plain facts instead (lines only, no culprit
//             finder), for comparison
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cli/balance.h"
#include "cli/culprit.h"
#include "text/textfile.h"

namespace {

constexpr int kKinds = 4;
const char *const kKindNames[kKinds] = {"delete ')'", "add ')' at end of line", "delete '\"'",
                                        "delete '('"};

struct Tally {
  long kept[kKinds] = {}, first[kKinds] = {}, any[kKinds] = {};
  long files = 0;
};

bool misses = false;  // --misses
bool plain = false;   // --plain
bool listed = false;  // the misses of the file being edited are listed

// FNV-1a: a hash that every platform computes alike.
std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

// splitmix64: a small generator whose sequence is the same everywhere.
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
};

// An edit: the byte where it happens and its line.
struct Site {
  std::size_t at;
  std::uint64_t line;
};

void judge(const std::string &file, int kind, std::string_view text, std::uint64_t line,
           Tally &tally) {
  std::vector<qv::BalanceDiagnostic> facts = qv::balance_check(text);
  if (facts.empty()) return;  // the edit left the file balanced
  ++tally.kept[kind];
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
  tally.first[kind] += first;
  tally.any[kind] += any;
  if (listed && !first) {
    std::printf("miss %s: %s line %llu; first: %llu:%llu %s\n", kKindNames[kind], file.c_str(),
                static_cast<unsigned long long>(line),
                found.empty() ? 0ull : static_cast<unsigned long long>(found.front().line),
                found.empty() ? 0ull : static_cast<unsigned long long>(found.front().column),
                found.empty() ? "(nothing)" : found.front().message.c_str());
  }
}

// Makes the edits of one file: all of them, or `sample` per kind.
void edit_file(const std::string &file, const std::string &text, long sample, Tally &tally) {
  std::vector<Site> sites[kKinds];
  std::uint64_t line = 1;
  for (std::size_t at = 0; at < text.size(); ++at) {
    char c = text[at];
    int kind = c == ')' ? 0 : c == '"' ? 2 : c == '(' ? 3 : -1;
    if (kind >= 0) sites[kind].push_back({at, line});
    if (c == '\n' || at + 1 == text.size()) {
      std::size_t end = c == '\n' ? at : at + 1;
      std::size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
      start = start == std::string::npos || start >= end ? 0 : start + 1;
      if (text.find_first_not_of(" \t\r", start) < end) sites[1].push_back({end, line});
    }
    line += c == '\n';
  }
  Random random{fnv1a(file) ^ 0x5eedull};
  for (int kind = 0; kind < kKinds; ++kind) {
    std::vector<Site> &all = sites[kind];
    if (sample > 0 && all.size() > static_cast<std::size_t>(sample)) {
      // A partial Fisher-Yates shuffle: the first `sample` sites, then back in text order.
      for (std::size_t i = 0; i < static_cast<std::size_t>(sample); ++i) {
        std::size_t j = i + static_cast<std::size_t>(random.next() % (all.size() - i));
        std::swap(all[i], all[j]);
      }
      all.resize(static_cast<std::size_t>(sample));
      std::sort(all.begin(), all.end(), [](const Site &a, const Site &b) { return a.at < b.at; });
    }
    for (const Site &site : all) {
      std::string edited = kind == 1 ? text.substr(0, site.at) + ")" + text.substr(site.at)
                                     : text.substr(0, site.at) + text.substr(site.at + 1);
      judge(file, kind, edited, site.line, tally);
    }
  }
  ++tally.files;
}

double percent(long part, long whole) {
  return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

void print(const char *title, const Tally &t) {
  if (title != nullptr) std::printf("%s (%ld files)\n", title, t.files);
  long kept = 0, first = 0, any = 0;
  std::printf("%-24s %6s %18s %18s\n", "edit", "kept", "first diagnostic", "any diagnostic");
  for (int k = 0; k < kKinds; ++k) {
    std::printf("%-24s %6ld %11ld %5.1f%% %11ld %5.1f%%\n", kKindNames[k], t.kept[k], t.first[k],
                percent(t.first[k], t.kept[k]), t.any[k], percent(t.any[k], t.kept[k]));
    kept += t.kept[k];
    first += t.first[k];
    any += t.any[k];
  }
  std::printf("%-24s %6ld %11ld %5.1f%% %11ld %5.1f%%\n", "all", kept, first, percent(first, kept),
              any, percent(any, kept));
}

void add(Tally &to, const Tally &from) {
  for (int k = 0; k < kKinds; ++k) {
    to.kept[k] += from.kept[k];
    to.first[k] += from.first[k];
    to.any[k] += from.any[k];
  }
  to.files += from.files;
}

bool has_lsp_extension(const std::filesystem::path &path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return ext == ".lsp";
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> files;
  long sample = 0;
  bool halves = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--misses") == 0) {
      misses = true;
    } else if (std::strcmp(argv[i], "--plain") == 0) {
      plain = true;
    } else if (std::strcmp(argv[i], "--halves") == 0) {
      halves = true;
    } else if (std::strcmp(argv[i], "--sample") == 0 && i + 1 < argc) {
      sample = std::atol(argv[++i]);
    } else if (std::filesystem::is_directory(argv[i])) {
      std::vector<std::string> found;
      std::error_code error;
      for (const auto &entry : std::filesystem::recursive_directory_iterator(argv[i], error)) {
        if (entry.is_regular_file() && has_lsp_extension(entry.path())) {
          found.push_back(entry.path().string());
        }
      }
      std::sort(found.begin(), found.end());
      files.insert(files.end(), found.begin(), found.end());
    } else {
      files.push_back(argv[i]);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr,
                 "usage: culprit_bench [--misses] [--plain] [--sample N] [--halves] "
                 "FILE|FOLDER...\n");
    return 2;
  }
  Tally tallies[2];  // by the parity of the name's hash (all in [0] without --halves)
  long unbalanced = 0;
  for (const std::string &file : files) {
    std::string text;
    if (!qv::read_text_file(file, text)) {
      std::fprintf(stderr, "culprit_bench: cannot read %s\n", file.c_str());
      return 2;
    }
    if (!qv::balance_check(text).empty()) {
      ++unbalanced;
      continue;
    }
    std::string name = std::filesystem::path(file).filename().string();
    int half = halves ? static_cast<int>(fnv1a(name) & 1) : 0;
    listed = misses && half == 0;
    edit_file(file, text, sample, tallies[half]);
  }
  if (unbalanced > 0) std::printf("%ld files that do not balance skipped\n", unbalanced);
  if (halves) {
    Tally whole;
    add(whole, tallies[0]);
    add(whole, tallies[1]);
    print("Tuning half (name hashes even)", tallies[0]);
    print("Held-out half (name hashes odd)", tallies[1]);
    print("All", whole);
  } else {
    print(nullptr, tallies[0]);
  }
  return 0;
}
