// The debugger's work files of the shared corpus of real-world LISP (../shared/corpus
// beside the project): each has as many lines as qvload's work file of the same source and
// differs from it only by added markers and negated marker lines; the definitions handed to
// the debugger are one line of LISP text; no named marker names one of the dialect's
// functions. Prints how many quoted lambdas the programs hold and how many became code, and
// how many calls are named, with the names most often met: a built-in among them is one the
// catalogue (dialect/catalog.cpp) misses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dialect/catalog.h"
#include "instrument/debug_marks.h"
#include "instrument/instrumenter.h"
#include "tests/corpus_files.h"
#include "tests/work_additions.h"
#include "text/textfile.h"

namespace {

TEST(DebugMarksCorpus, OnlyAddsToQvloadsWorkFiles) {
  std::vector<std::filesystem::path> files = qv_test::corpus_files();
  if (files.empty()) GTEST_SKIP() << "no corpus at " << qv_test::corpus_dir();
  std::size_t quoted = 0, marked = 0, files_quoting = 0, added = 0, negated = 0, defs = 0;
  std::size_t named = 0;
  std::map<std::string, std::size_t> by_name;  // in lower case
  for (const auto &path : files) {
    SCOPED_TRACE(path.string());
    std::string source;
    ASSERT_TRUE(qv::read_text_file(path.string(), source));
    std::string plain = qv::instrument_text(source);
    qv::DebugWork work = qv::debug_work(source);
    EXPECT_EQ(std::count(work.text.begin(), work.text.end(), '\n'),
              std::count(plain.begin(), plain.end(), '\n'));
    qv_test::Additions a = qv_test::debug_only_adds(work.text, plain);
    EXPECT_TRUE(a.same) << a.where;
    EXPECT_EQ(work.defs.find('\n'), std::string::npos);
    if (!work.defs.empty()) {
      EXPECT_EQ(work.defs.front(), '(');
      EXPECT_EQ(work.defs.back(), ')');
    }
    EXPECT_LE(work.quoted_lambdas_marked, work.quoted_lambdas);
    EXPECT_EQ(work.quoted_lambdas_marked == 0, a.added == 0) << "markers added outside lambdas";
    quoted += work.quoted_lambdas;
    marked += work.quoted_lambdas_marked;
    files_quoting += work.quoted_lambdas != 0;
    added += a.added;
    negated += a.negated;
    defs += static_cast<std::size_t>(std::count(work.defs.begin(), work.defs.end(), '"')) / 2;
    for (const std::string &name : a.names) {
      EXPECT_FALSE(qv::is_dialect_function(name)) << name;
      std::string lower = name;
      std::transform(lower.begin(), lower.end(), lower.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      ++by_name[lower];
    }
    named += a.names.size();
  }
  std::cout << files.size() << " files: " << quoted << " quoted lambdas in " << files_quoting
            << " files, " << marked << " made code (" << added << " markers added), " << negated
            << " pass starts, " << defs << " definitions handed on, " << named << " calls named ("
            << by_name.size() << " names)\n";
  std::vector<std::pair<std::size_t, std::string>> often;
  for (const auto &[name, count] : by_name) often.emplace_back(count, name);
  std::sort(often.begin(), often.end(), [](const auto &x, const auto &y) {
    return x.first != y.first ? x.first > y.first : x.second < y.second;
  });
  std::cout << "named most often:";
  for (std::size_t i = 0; i < often.size() && i < 20; ++i) {
    std::cout << ' ' << often[i].second << ' ' << often[i].first;
  }
  std::cout << '\n';
}

}  // namespace
