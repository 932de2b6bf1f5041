// The debugger's work files of the shared corpus of real-world LISP (../shared/corpus
// beside the project): each has as many lines as qvload's work file of the same source and
// differs from it only by added markers and negated marker lines; the definitions handed to
// the debugger are one line of LISP text. Prints how many quoted lambdas the programs hold
// and how many became code.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <string>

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
  }
  std::cout << files.size() << " files: " << quoted << " quoted lambdas in " << files_quoting
            << " files, " << marked << " made code (" << added << " markers added), " << negated
            << " pass starts, " << defs << " definitions handed on\n";
}

}  // namespace
