// Fuzz target for the LISP reader.
//
// Reads every form of the input in turn. Checks that reading always moves on or stops,
// that a failure leaves the position where it was and gives one of the reader's own
// messages, that a form printed (prin1) and read again is the same form (forms without
// reals, whose printed text is rounded), and that a form survives the trip to a result
// buffer list and back where the conversion keeps it: no dotted pair, no NUL byte (a C
// string ends there) and no nesting beyond the conversion's depth.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/pieces.h"
#include "standin/console/convert.h"
#include "standin/host/value.h"
#include "standin/lisp/printer.h"
#include "standin/lisp/reader.h"

namespace {

using qv_fuzz::check;

bool has_real(const lisp::Value &v) {
  for (const lisp::Value *p = &v;; p = &p->cons()->cdr) {
    if (!p->is_cons()) return p->is_real();
    if (has_real(p->cons()->car)) return true;
  }
}

// Whether the result-buffer list holds the form as it is.
bool kept_by_conversion(const lisp::Value &v, int depth = 0) {
  switch (v.tag()) {
    case lisp::Tag::kStr:
      return v.text().find('\0') == std::string::npos;
    case lisp::Tag::kSym:
      return v.sym()->name.find('\0') == std::string::npos;
    case lisp::Tag::kCons:
      break;
    default:
      return true;
  }
  if (depth >= standin::console::kMaxBridgeDepth) return false;
  const lisp::Value *p = &v;
  for (; p->is_cons(); p = &p->cons()->cdr) {
    if (!kept_by_conversion(p->cons()->car, depth + 1)) return false;
  }
  return p->is_nil();
}

// The same form: the same symbols, numbers and strings in the same structure.
bool same_form(const lisp::Value &a, const lisp::Value &b) {
  const lisp::Value *p = &a, *q = &b;
  for (; p->is_cons() && q->is_cons(); p = &p->cons()->cdr, q = &q->cons()->cdr) {
    if (!same_form(p->cons()->car, q->cons()->car)) return false;
  }
  if (p->tag() != q->tag()) return false;
  switch (p->tag()) {
    case lisp::Tag::kStr:
      return p->text() == q->text();
    case lisp::Tag::kReal:
      return p->as_real() == q->as_real();
    default:
      return p->same(*q);
  }
}

bool known_error(const lisp::ReadResult &r) {
  static const char *const kIncomplete[] = {"malformed list on input", "malformed string on input"};
  static const char *const kError[] = {"extra right paren on input", "misplaced dot on input",
                                       "lists nested too deeply on input"};
  if (r.status == lisp::ReadStatus::kIncomplete) {
    for (const char *e : kIncomplete) {
      if (r.error == e) return true;
    }
  } else {
    for (const char *e : kError) {
      if (r.error == e) return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  lisp::SymbolTable symbols;
  lisp::Reader reader(&symbols, text);
  for (;;) {
    std::size_t before = reader.pos();
    lisp::ReadResult r = reader.read();
    if (r.status == lisp::ReadStatus::kEnd) {
      check(reader.pos() == text.size());
      break;
    }
    if (r.status != lisp::ReadStatus::kForm) {
      check(reader.pos() == before && known_error(r));
      break;
    }
    check(reader.pos() > before && reader.pos() <= text.size());

    if (!has_real(r.form)) {
      std::string printed = lisp::print(r.form, true);
      lisp::Reader again(&symbols, printed);
      lisp::ReadResult back = again.read();
      check(back.status == lisp::ReadStatus::kForm && same_form(back.form, r.form));
      check(again.read().status == lisp::ReadStatus::kEnd);
    }
    if (!kept_by_conversion(r.form)) continue;
    std::vector<standin::Value> values{standin::console::to_host(r.form)};
    sds_resbuf *list = standin::to_resbuf_list(values);
    std::vector<standin::Value> back;
    std::string error;
    bool ok = standin::from_resbuf_list(list, &back, &error);
    standin::free_resbuf_list(list);
    check(ok && back.size() == 1);
    check(same_form(standin::console::from_host(&symbols, back[0]), r.form));
  }
  return 0;
}
