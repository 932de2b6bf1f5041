// The vl- extension functions on lists, symbols and errors, trace, untrace, atoms-family,
// and the blackboard (see builtins.h). Contracts:
//
//   (vl-catch-all-apply F LIST)      F applied to LIST; an error of the call becomes an error
//                                    object (#<%catch-all-apply-error%>) instead, and *error*
//                                    is not called. A cancel and the step limit still stop.
//   (vl-catch-all-error-p X)         T for such an object.
//   (vl-catch-all-error-message E)   its message.
//   (vl-list* X ...)                 (vl-list* 1 2 '(3)) is (1 2 3), (vl-list* 1 2) (1 . 2).
//   (vl-list-length L)               the length of a proper list, nil for a dotted one.
//   (vl-position X L)                the index of the first element equal to X, or nil.
//   (vl-remove X L)                  L without the elements equal to X.
//   (vl-remove-if[-not] P L)         L without the elements P holds (does not hold) for.
//   (vl-member-if[-not] P L)         the tail of L from the first element P holds (does not
//                                    hold) for, or nil.
//   (vl-some P L ...)                the first non-nil value of P over the elements (several
//                                    lists: side by side, up to the shortest), else nil.
//   (vl-every P L ...)               T when P holds for every element (or tuple).
//   (vl-sort L LESS)                 L sorted by LESS; elements that are eq to their
//                                    neighbour after sorting are dropped: (vl-sort '(3 2 1
//                                    3) '<) is (1 2 3). Equal elements come last first.
//   (vl-sort-i L LESS)               the indices of L in that order, none dropped.
//   (vl-consp X) (vl-symbolp X)      X is a cons cell; a symbol (nil is not one).
//   (vl-symbol-name S) (vl-symbol-value S)
//   (vl-bb-set S V) (vl-bb-ref S)    the blackboard: variables apart from the program's.
//   (vl-doc-set S V) (vl-doc-ref S)  the document's variables: the console has one document,
//   (vl-propagate S)                 so these are set, the symbol's value, and nothing.
//   (vl-exit-with-error MSG)         fails with MSG (the console has no separate namespace).
//   (vl-exit-with-value V)           V.
//   (vl-load-com) (vl-load-all NAME) nothing here; load.
//   (vl-bt)                          writes "Backtrace:" (the console keeps no list of the
//                                    calls running), nil.
//   (trace NAME ...) (untrace NAME ...)  (names unevaluated) show each call of the user
//                                    functions NAME as "Entering (NAME ARGS)" and its value as
//                                    "Result:  VALUE", nested calls indented; the last NAME.
//                                    Defining NAME again keeps it traced.
//   (atoms-family FORMAT [NAMES])    the bound symbols (FORMAT 0) or their names (1), sorted
//                                    by name; with NAMES (strings), for each the symbol or
//                                    name when bound, else nil.
#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "standin/lisp/builtins.h"
#include "standin/lisp/printer.h"

namespace lisp {
namespace {

// Names of the blackboard's variables in the symbol table: no text reads as one.
const char kBlackboardMark = '\x01';

Value caught(const std::string &message) {
  auto *c = new Caught();
  c->message = message;
  return Value::adopt(Tag::kCaught, c);
}

Value b_catch_all_apply(Interp &in, Value *a, int) {
  want_list(a[1]);
  std::vector<Value> args = list_items(a[1]);
  in.charge(args.size());
  struct Catching {
    Interp &in;
    explicit Catching(Interp &i) : in(i) { ++in.catching; }
    ~Catching() { --in.catching; }
  };
  try {
    Catching catching(in);
    return in.apply(a[0], args.data(), static_cast<int>(args.size()));
  } catch (const Error &e) {
    if (!e.at_prompt && (e.message == "Function cancelled" || e.message == "step limit reached"))
      throw;
    return caught(e.message);
  }
}

Value b_catch_all_error_p(Interp &in, Value *a, int) {
  return truth(in, a[0].tag() == Tag::kCaught);
}

Value b_catch_all_error_message(Interp &, Value *a, int) {
  if (a[0].tag() != Tag::kCaught) type_error("vl-catch-all-apply-error", a[0]);
  return Value::string(a[0].caught()->message);
}

Value b_list_star(Interp &in, Value *a, int n) {
  in.need_room();
  in.charge(static_cast<std::size_t>(n));
  Value list = a[n - 1];
  for (int i = n - 1; i-- > 0;) list = Value::cons(a[i], list);
  return list;
}

Value b_list_length(Interp &, Value *a, int) {
  want_list(a[0]);
  std::int32_t n = 0;
  const Value *p = &a[0];
  for (; p->is_cons(); p = &p->cons()->cdr) ++n;
  return p->is_nil() ? Value::integer(n) : Value();
}

Value b_position(Interp &, Value *a, int) {
  want_list(a[1]);
  std::int32_t i = 0;
  for (const Value *p = &a[1]; p->is_cons(); p = &p->cons()->cdr, ++i) {
    if (equal(a[0], p->cons()->car, 0)) return Value::integer(i);
  }
  return Value();
}

Value b_remove(Interp &in, Value *a, int) {
  in.need_room();
  want_list(a[1]);
  std::vector<Value> kept;
  for (const Value *p = &a[1]; p->is_cons(); p = &p->cons()->cdr) {
    in.charge(16);
    if (!equal(a[0], p->cons()->car, 0)) kept.push_back(p->cons()->car);
  }
  return make_list(std::move(kept));
}

// Whether predicate f holds for x.
bool holds(Interp &in, const Value &f, const Value &x) {
  in.check_steps();
  Value arg = x;
  return !in.apply(f, &arg, 1).is_nil();
}

template <bool Keep>
Value b_remove_if(Interp &in, Value *a, int) {
  want_list(a[1]);
  std::vector<Value> kept;
  for (const Value *p = &a[1]; p->is_cons(); p = &p->cons()->cdr) {
    if (holds(in, a[0], p->cons()->car) == Keep) kept.push_back(p->cons()->car);
  }
  in.need_room();
  return make_list(std::move(kept));
}

template <bool Want>
Value b_member_if(Interp &in, Value *a, int) {
  want_list(a[1]);
  for (const Value *p = &a[1]; p->is_cons(); p = &p->cons()->cdr) {
    if (holds(in, a[0], p->cons()->car) == Want) return *p;
  }
  return Value();
}

// vl-some (Every false) and vl-every (Every true) over one or more lists side by side.
template <bool Every>
Value b_some_every(Interp &in, Value *a, int n) {
  int lists = n - 1;
  std::vector<const Value *> at(static_cast<std::size_t>(lists));
  for (int i = 0; i < lists; ++i) {
    want_list(a[i + 1]);
    at[static_cast<std::size_t>(i)] = &a[i + 1];
  }
  std::vector<Value> args(static_cast<std::size_t>(lists));
  for (;;) {
    for (std::size_t i = 0; i < at.size(); ++i) {
      if (!at[i]->is_cons()) return Every ? truth(in, true) : Value();
      args[i] = at[i]->cons()->car;
      at[i] = &at[i]->cons()->cdr;
    }
    in.check_steps();
    std::vector<Value> call = args;
    Value r = in.apply(a[0], call.data(), lists);
    if (Every && r.is_nil()) return Value();
    if (!Every && !r.is_nil()) return r;
  }
}

// The indices of items in the order of less: a merge sort (stable, whatever less answers)
// of the indices from last to first, so equal elements come last first.
std::vector<std::size_t> sorted_indices(Interp &in, const Value &less,
                                        const std::vector<Value> &items) {
  std::size_t n = items.size();
  std::vector<std::size_t> order(n), tmp(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = n - 1 - i;
  auto before = [&](std::size_t x, std::size_t y) {
    in.check_steps();
    Value args[2] = {items[x], items[y]};
    return !in.apply(less, args, 2).is_nil();
  };
  for (std::size_t width = 1; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      std::size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
      std::size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) tmp[k++] = before(order[j], order[i]) ? order[j++] : order[i++];
      while (i < mid) tmp[k++] = order[i++];
      while (j < hi) tmp[k++] = order[j++];
    }
    order.swap(tmp);
  }
  return order;
}

Value b_sort(Interp &in, Value *a, int) {
  want_list(a[0]);
  std::vector<Value> items = list_items(a[0]);
  in.charge(items.size());
  std::vector<std::size_t> order = sorted_indices(in, a[1], items);
  std::vector<Value> out;
  for (std::size_t i : order) {
    if (!out.empty() && out.back().same(items[i])) continue;
    out.push_back(items[i]);
  }
  in.need_room();
  return make_list(std::move(out));
}

Value b_sort_i(Interp &in, Value *a, int) {
  want_list(a[0]);
  std::vector<Value> items = list_items(a[0]);
  in.charge(items.size());
  std::vector<std::size_t> order = sorted_indices(in, a[1], items);
  std::vector<Value> out;
  for (std::size_t i : order) out.push_back(Value::integer(static_cast<std::int32_t>(i)));
  in.need_room();
  return make_list(std::move(out));
}

Value b_consp(Interp &in, Value *a, int) { return truth(in, a[0].is_cons()); }
Value b_symbolp(Interp &in, Value *a, int) { return truth(in, a[0].is_sym()); }

Value b_symbol_name(Interp &, Value *a, int) { return Value::string(want_sym(a[0])->name); }
Value b_symbol_value(Interp &, Value *a, int) { return want_sym(a[0])->value; }

Symbol *blackboard(Interp &in, const Value &name) {
  return in.symbols().intern(std::string(1, kBlackboardMark) + want_sym(name)->name);
}

Value b_bb_set(Interp &in, Value *a, int) {
  blackboard(in, a[0])->value = a[1];
  return a[1];
}

Value b_bb_ref(Interp &in, Value *a, int) { return blackboard(in, a[0])->value; }

Value b_doc_set(Interp &, Value *a, int) {
  want_sym(a[0])->value = a[1];
  return a[1];
}

Value b_doc_ref(Interp &, Value *a, int) { return want_sym(a[0])->value; }

Value b_propagate(Interp &, Value *a, int) {
  want_sym(a[0]);
  return Value();
}

Value b_exit_with_error(Interp &, Value *a, int) { fail(want_str(a[0])); }
Value b_exit_with_value(Interp &, Value *a, int) { return a[0]; }
Value b_nothing(Interp &, Value *, int) { return Value(); }

// The console keeps no list of the calls running: the backtrace is its heading alone.
Value b_bt(Interp &in, Value *, int) {
  in.env().write("Backtrace:\n");
  return Value();
}

Value b_load_all(Interp &in, Value *a, int) { return in.load(native_path(want_str(a[0]))); }

// trace and untrace: special forms, their arguments are names.
template <bool On>
Value sf_trace(Interp &, const Value &args) {
  Value last;
  for (const Value *p = &args; p->is_cons(); p = &p->cons()->cdr) {
    Symbol *s = want_sym(p->cons()->car);
    if (s->value.tag() == Tag::kUsubr) s->value.usubr()->traced = On;
    last = p->cons()->car;
  }
  return last;
}

Value b_atoms_family(Interp &in, Value *a, int n) {
  std::int32_t format = want_int(a[0]);
  bool names = format == 1;
  auto item = [&](Symbol *s) { return names ? Value::string(s->name) : Value::symbol(s); };
  std::vector<Value> out;
  in.need_room();
  if (n > 1 && !a[1].is_nil()) {
    want_list(a[1]);
    for (const Value *p = &a[1]; p->is_cons(); p = &p->cons()->cdr) {
      Symbol *s = in.symbols().find(want_str(p->cons()->car));
      bool bound = s != nullptr && !s->value.is_nil();
      out.push_back(bound ? item(s) : Value());
    }
    return make_list(std::move(out));
  }
  std::vector<Symbol *> all = in.symbols().all();
  std::vector<Symbol *> bound;
  for (Symbol *s : all) {
    // Names that start with a control character are the evaluator's own (the blackboard,
    // setenv's settings): no text reads as one.
    if (!s->value.is_nil() && !s->name.empty() && static_cast<unsigned char>(s->name[0]) >= ' ')
      bound.push_back(s);
  }
  std::sort(bound.begin(), bound.end(),
            [](const Symbol *x, const Symbol *y) { return x->name < y->name; });
  in.charge(bound.size());
  for (Symbol *s : bound) out.push_back(item(s));
  return make_list(std::move(out));
}

const Subr kVl[] = {
    // Errors
    {"vl-catch-all-apply", b_catch_all_apply, nullptr, 2, 2},
    {"vl-catch-all-error-p", b_catch_all_error_p, nullptr, 1, 1},
    {"vl-catch-all-error-message", b_catch_all_error_message, nullptr, 1, 1},
    {"vl-exit-with-error", b_exit_with_error, nullptr, 1, 1},
    {"vl-exit-with-value", b_exit_with_value, nullptr, 1, 1},
    // Lists
    {"vl-list*", b_list_star, nullptr, 1, -1},
    {"vl-list-length", b_list_length, nullptr, 1, 1},
    {"vl-position", b_position, nullptr, 2, 2},
    {"vl-remove", b_remove, nullptr, 2, 2},
    {"vl-remove-if", b_remove_if<false>, nullptr, 2, 2},
    {"vl-remove-if-not", b_remove_if<true>, nullptr, 2, 2},
    {"vl-member-if", b_member_if<true>, nullptr, 2, 2},
    {"vl-member-if-not", b_member_if<false>, nullptr, 2, 2},
    {"vl-some", b_some_every<false>, nullptr, 2, -1},
    {"vl-every", b_some_every<true>, nullptr, 2, -1},
    {"vl-sort", b_sort, nullptr, 2, 2},
    {"vl-sort-i", b_sort_i, nullptr, 2, 2},
    {"vl-consp", b_consp, nullptr, 1, 1},
    // Symbols
    {"vl-symbolp", b_symbolp, nullptr, 1, 1},
    {"vl-symbol-name", b_symbol_name, nullptr, 1, 1},
    {"vl-symbol-value", b_symbol_value, nullptr, 1, 1},
    {"vl-bb-set", b_bb_set, nullptr, 2, 2},
    {"vl-bb-ref", b_bb_ref, nullptr, 1, 1},
    {"vl-doc-set", b_doc_set, nullptr, 2, 2},
    {"vl-doc-ref", b_doc_ref, nullptr, 1, 1},
    {"vl-propagate", b_propagate, nullptr, 1, 1},
    {"atoms-family", b_atoms_family, nullptr, 1, 2},
    // Loading and debugging
    {"vl-load-com", b_nothing, nullptr, 0, 0},
    {"vl-load-all", b_load_all, nullptr, 1, 1},
    {"vl-bt", b_bt, nullptr, 0, 0},
    {"trace", nullptr, sf_trace<true>, 0, -1},
    {"untrace", nullptr, sf_trace<false>, 0, -1},
};

// The depth of traced calls running, for the indentation.
thread_local int trace_depth = 0;

}  // namespace

Value traced_body(Interp &in, Usubr &f) {
  std::string indent(static_cast<std::size_t>(trace_depth) * 2, ' ');
  std::string call = "(" + (f.name != nullptr ? f.name->name : std::string("-lambda-"));
  for (Symbol *p : f.params) call += " " + print(p->value, true);
  in.env().write(indent + "Entering " + call + ")\n");
  struct Depth {
    Depth() { ++trace_depth; }
    ~Depth() { --trace_depth; }
  };
  Value result;
  {
    Depth depth;
    result = in.progn(f.body);
  }
  in.env().write(indent + "Result:  " + print(result, true) + "\n");
  return result;
}

SubrTable vl_builtins() { return {kVl, sizeof kVl / sizeof kVl[0]}; }

}  // namespace lisp
