// The handler of the LISP function qvtracefile, which writes line hit counts as an lcov
// tracefile: (qvtracefile "out.info" "SOURCE" "LINE,HITS LINE,HITS ...") writes
//
//   TN:
//   SF:SOURCE
//   DA:LINE,HITS        one for each pair, in the order given
//   LF:<the number of pairs>
//   LH:<the number of pairs with HITS above 0>
//   end_of_record
//
// to out.info, replacing what was there. Its own value is nothing. The lines end with a
// line feed alone, unlike the project's other text files: lcov's genhtml takes a carriage
// return before it as part of the source's path. The debugger's LISP side (qvlcov) calls
// it with the counts of each line with calls.
#ifndef QV_DEBUG_QVTRACEFILE_H
#define QV_DEBUG_QVTRACEFILE_H

#include <string>

namespace qv {

extern const char kQvtracefileWrongArgs[];    // not three strings, or pairs that do not read
extern const char kQvtracefileCannotWrite[];  // the file cannot be written completely

// The tracefile for source with the hits "LINE,HITS ..." (pairs separated by blanks, each
// number a decimal of up to nine digits, LINE above 0) in *out; false, leaving *out as it
// was, when hits does not read so.
bool lcov_tracefile(const std::string &source, const std::string &hits, std::string *out);

// 1 after writing the file; 0 after reporting a failure through sds_fail.
int qvtracefile();

}  // namespace qv

#endif  // QV_DEBUG_QVTRACEFILE_H
