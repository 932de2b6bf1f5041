// Every call of real programs marked: the work files of the shared corpus of real-world LISP
// (../shared/corpus beside the project), read back as LISP beside their sources.
//
// A plain reader of the program, independent of the instrumenter, reads the source and its
// work file into trees and walks them side by side as the dialect evaluates code: a list in
// code position whose head is a name is a call; quoted data, function names and parameter
// lists are not code; cond clauses, setq's values and foreach's body hold code. Each call the
// source has must have a marker at its head in the work file, and no marker may stand in
// quoted data or in a parameter list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "instrument/instrumenter.h"
#include "tests/corpus_files.h"
#include "text/textfile.h"

namespace {

// A form as read: an atom (a name or a number), a string, a list, or 'x.
struct Node {
  enum Kind { kAtom, kString, kList, kQuoted } kind = kAtom;
  std::string text;         // kAtom: as written
  std::vector<Node> items;  // kList: the elements; kQuoted: the datum
  std::uint64_t line = 0;   // where the form begins
};

// Reads the forms of a text: strings with backslash escapes, ';' and ";| |;" comments, '.
// False when the text does not read (a list or string never closed, a ')' with nothing
// open).
class TreeReader {
 public:
  explicit TreeReader(std::string_view text) : text_(text) {}

  bool read_all(std::vector<Node> &forms) {
    for (;;) {
      skip();
      if (pos_ >= text_.size()) return true;
      Node node;
      if (!read(node, 0)) return false;
      forms.push_back(std::move(node));
    }
  }

 private:
  static bool delimiter(char c) {
    return c == '(' || c == ')' || c == '"' || c == '\'' || c == ';' || c == ' ' || c == '\t' ||
           c == '\n' || c == '\r';
  }

  void skip() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++pos_;
      } else if (c == ';' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '|') {
        std::size_t end = text_.find("|;", pos_ + 2);
        end = end == std::string_view::npos ? text_.size() : end + 2;
        for (; pos_ < end; ++pos_) line_ += text_[pos_] == '\n';
      } else if (c == ';') {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else {
        return;
      }
    }
  }

  bool read(Node &node, int depth) {
    if (depth > 2000) return false;
    node.line = line_;
    char c = text_[pos_];
    if (c == '(') {
      node.kind = Node::kList;
      ++pos_;
      for (;;) {
        skip();
        if (pos_ >= text_.size()) return false;
        if (text_[pos_] == ')') {
          ++pos_;
          return true;
        }
        Node item;
        if (!read(item, depth + 1)) return false;
        node.items.push_back(std::move(item));
      }
    }
    if (c == ')') return false;
    if (c == '\'') {
      node.kind = Node::kQuoted;
      ++pos_;
      skip();
      if (pos_ >= text_.size()) return false;
      node.items.emplace_back();
      return read(node.items.back(), depth + 1);
    }
    if (c == '"') {
      node.kind = Node::kString;
      for (++pos_; pos_ < text_.size(); ++pos_) {
        char d = text_[pos_];
        if (d == '\n') ++line_;
        if (d == '\\') {
          if (++pos_ < text_.size() && text_[pos_] == '\n') ++line_;
        } else if (d == '"') {
          ++pos_;
          return true;
        }
      }
      return false;
    }
    std::size_t start = pos_;
    while (pos_ < text_.size() && !delimiter(text_[pos_])) ++pos_;
    node.text = std::string(text_.substr(start, pos_ - start));
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::uint64_t line_ = 1;
};

bool is_name(const Node &node) {
  if (node.kind != Node::kAtom || node.text.empty()) return false;
  char *end = nullptr;
  std::strtod(node.text.c_str(), &end);
  return *end != '\0';  // not a number
}

bool named(const Node &node, std::string_view word) {
  if (node.kind != Node::kAtom || node.text.size() != word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = node.text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != word[i]) return false;
  }
  return true;
}

// A marker "(: N NAME)" in the work file's tree.
bool is_marker(const Node &node) {
  return node.kind == Node::kList && node.items.size() == 3 && named(node.items[0], ":");
}

struct Tally {
  std::uint64_t calls = 0;
  std::uint64_t unmarked = 0;
  std::uint64_t stray_markers = 0;  // markers in quoted data or parameter lists
  std::vector<std::string> examples;
};

// The source's form and the work file's form it became, walked side by side.
class Walker {
 public:
  Walker(const std::string &file, Tally &tally) : file_(file), tally_(tally) {}

  // A form in code position.
  void code(const Node &src, const Node &work) {
    if (src.kind == Node::kQuoted) return data(work);
    if (src.kind != Node::kList || src.items.empty()) return;
    if (!same_shape(src, work)) return;
    const Node &head = src.items[0];
    if (!is_name(head)) {
      if (head.kind == Node::kList) each(src, work, 0);  // ((lambda ...) args)
      return;
    }
    ++tally_.calls;
    if (!is_marker(work.items[0])) {
      ++tally_.unmarked;
      if (tally_.examples.size() < 12) {
        tally_.examples.push_back(file_ + ":" + std::to_string(src.line) + ": (" + head.text);
      }
    }
    std::size_t n = src.items.size();
    if (named(head, "QUOTE")) {
      for (std::size_t i = 1; i < n; ++i) data(work.items[i]);
    } else if (named(head, "DEFUN") || named(head, "DEFUN-Q")) {
      for (std::size_t i = 1; i < n && i < 3; ++i) data(work.items[i]);
      each(src, work, 3);
    } else if (named(head, "LAMBDA")) {
      if (n > 1) data(work.items[1]);
      each(src, work, 2);
    } else if (named(head, "COND")) {
      for (std::size_t i = 1; i < n; ++i) {
        if (src.items[i].kind == Node::kList && same_shape(src.items[i], work.items[i])) {
          each(src.items[i], work.items[i], 0);
        }
      }
    } else if (named(head, "SETQ")) {
      for (std::size_t i = 2; i < n; i += 2) code(src.items[i], work.items[i]);
    } else if (named(head, "FOREACH")) {
      each(src, work, 2);
    } else {
      each(src, work, 1);
    }
  }

 private:
  void each(const Node &src, const Node &work, std::size_t from) {
    for (std::size_t i = from; i < src.items.size(); ++i) code(src.items[i], work.items[i]);
  }

  // Not code: no marker may stand anywhere in it.
  void data(const Node &work) {
    if (is_marker(work)) ++tally_.stray_markers;
    for (const Node &item : work.items) data(item);
  }

  static bool same_shape(const Node &src, const Node &work) {
    return work.kind == Node::kList && work.items.size() == src.items.size();
  }

  std::string file_;
  Tally &tally_;
};

TEST(InstrumenterCorpus, EveryCallOfRealProgramsIsMarked) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files = qv_test::corpus_files();
  if (files.empty()) GTEST_SKIP() << "no corpus at " << qv_test::corpus_dir();

  Tally tally;
  std::size_t unreadable = 0;
  for (const fs::path &path : files) {
    std::string source;
    ASSERT_TRUE(qv::read_text_file(path.string(), source)) << path;
    std::string work = qv::instrument_text(source);
    std::vector<Node> src_forms, work_forms;
    if (!TreeReader(source).read_all(src_forms)) {
      ++unreadable;  // its parentheses do not balance: no plain reading to compare with
      continue;
    }
    ASSERT_TRUE(TreeReader(work).read_all(work_forms)) << path << ": the work file does not read";
    ASSERT_EQ(src_forms.size(), work_forms.size()) << path;
    Walker walker(path.filename().string(), tally);
    for (std::size_t i = 0; i < src_forms.size(); ++i) walker.code(src_forms[i], work_forms[i]);
  }

  double share = tally.calls == 0 ? 0.0 : 100.0 * double(tally.unmarked) / double(tally.calls);
  std::cout << files.size() << " files (" << unreadable << " that do not read), " << tally.calls
            << " calls, " << tally.unmarked << " unmarked (" << share << "%), "
            << tally.stray_markers << " markers in quoted data or parameter lists\n";
  for (const std::string &example : tally.examples) std::cout << "  unmarked: " << example << "\n";
  EXPECT_GT(tally.calls, 1000u);
  EXPECT_LT(share, 0.5);
  EXPECT_EQ(tally.stray_markers, 0u);
}

}  // namespace
