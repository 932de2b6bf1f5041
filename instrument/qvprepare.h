// The handler of the LISP function qvprepare, the debugger's work file: (qvprepare "path")
// writes "$work.lsp" in the current directory as (qvload "path") does, with the debugger's
// additions (instrument/debug_marks.h): quoted lambdas passed to mapcar and its kind marked,
// and the first call of a pass of a loop written on one line with its line negated. It sets
// the LISP symbol "::Work_defs" to the text of the file's definitions, "((NAME "NAME" LINE
// PARAMS) ...)", which read turns into a list, or to nil when the file defines none. Its
// value is nil, as qvload's.
//
// Failures are qvload's, with the function's own name where qvload's names QVLOAD; after a
// failure the symbol is left as it was. The source is read whole before the work file is
// opened: a source that cannot be read leaves the work file as it was.
#ifndef QV_INSTRUMENT_QVPREPARE_H
#define QV_INSTRUMENT_QVPREPARE_H

namespace qv {

extern const char kQvprepareWrongArgs[];   // not exactly one string argument
extern const char kQvprepareNotFound[];    // the source cannot be opened (or is a directory)
extern const char kQvprepareCannotRead[];  // reading the source failed part way
extern const char kWorkDefs[];             // the symbol that receives the definitions

// 1 after writing the work file and setting the symbol; 0 after reporting a failure
// through sds_fail.
int qvprepare();

}  // namespace qv

#endif  // QV_INSTRUMENT_QVPREPARE_H
