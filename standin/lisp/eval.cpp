// The evaluator (see eval.h).
#include "standin/lisp/eval.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

#include "standin/lisp/printer.h"
#include "standin/lisp/reader.h"
#include "text/textfile.h"

namespace lisp {

// Prepares user functions' bodies and runs them (see "Prepared bodies" below).
struct Runner {
  static Code *compile(Interp &in, const Value &body);
  static Value run_body(Interp &in, const Code &code);
};

namespace {

// The values of a call's arguments, evaluated in place: on the stack for the usual few.
// Only the values made are destroyed, so an error in the middle leaves nothing behind.
class ArgValues {
 public:
  // Delegates to the storage's constructor, so that an error while evaluating runs the
  // destructor.
  ArgValues(Interp &in, const Value &forms, std::size_t n) : ArgValues(n) {
    if (big_) {
      for (const Value *p = &forms; p->is_cons(); p = &p->cons()->cdr)
        data_[made_++] = in.eval(p->cons()->car);
      return;
    }
    for (const Value *p = &forms; p->is_cons(); p = &p->cons()->cdr) {
      new (&data_[made_]) Value(in.eval(p->cons()->car));
      ++made_;
    }
  }
  ~ArgValues() {
    if (!big_) {
      for (std::size_t i = made_; i-- > 0;) data_[i].~Value();
    }
  }
  ArgValues(const ArgValues &) = delete;
  ArgValues &operator=(const ArgValues &) = delete;
  Value *data() { return data_; }
  int size() const { return static_cast<int>(made_); }

 private:
  static constexpr std::size_t kSmall = 6;
  explicit ArgValues(std::size_t n) : data_(small()) {
    if (n > kSmall) {
      big_.reset(new Value[n]);
      data_ = big_.get();
    }
  }
  Value *small() { return reinterpret_cast<Value *>(small_); }
  alignas(Value) unsigned char small_[kSmall * sizeof(Value)];
  std::unique_ptr<Value[]> big_;
  Value *data_;
  std::size_t made_ = 0;
};

// A user function's bindings for one call: the parameters trade values with the arguments
// (which keep the outer values meanwhile), the locals' outer values are kept here; all are
// given back (in reverse order, so a name bound twice gets its outer value) when the call
// ends, on an error too.
class SavedBindings {
 public:
  SavedBindings(Usubr *f, Value *args) : f_(f), args_(args), data_(small()) {
    std::size_t np = f->params.size(), nl = f->locals.size();
    for (std::size_t k = 0; k < np; ++k) f->params[k]->value.swap(args[k]);
    if (nl > kSmall) {
      big_.reset(new Value[nl]);
      data_ = big_.get();
      for (std::size_t k = 0; k < nl; ++k) data_[k] = std::move(f->locals[k]->value);
      return;
    }
    for (std::size_t k = 0; k < nl; ++k) new (&data_[k]) Value(std::move(f->locals[k]->value));
  }
  ~SavedBindings() {
    std::size_t np = f_->params.size(), nl = f_->locals.size();
    for (std::size_t k = nl; k-- > 0;) f_->locals[k]->value = std::move(data_[k]);
    for (std::size_t k = np; k-- > 0;) f_->params[k]->value.swap(args_[k]);
    if (!big_) {
      for (std::size_t k = nl; k-- > 0;) data_[k].~Value();
    }
  }
  SavedBindings(const SavedBindings &) = delete;
  SavedBindings &operator=(const SavedBindings &) = delete;

 private:
  static constexpr std::size_t kSmall = 6;
  Value *small() { return reinterpret_cast<Value *>(small_); }
  Usubr *f_;
  Value *args_;
  alignas(Value) unsigned char small_[kSmall * sizeof(Value)];
  std::unique_ptr<Value[]> big_;
  Value *data_;
};

int list_length(const Value &list) {
  int n = 0;
  for (const Value *p = &list; p->is_cons(); p = &p->cons()->cdr) ++n;
  return n;
}

// Counts a nested call; "stack overflow" beyond kMaxDepth calls or kStackBudget bytes of
// stack below the outermost call (*base, set by the outermost call).
class DepthGuard {
 public:
  DepthGuard(int *depth, std::uintptr_t *base) : depth_(depth) {
    auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (*depth_ == 0) *base = here;
    bool too_deep = *depth_ >= kMaxDepth || (here<*base && * base - here> kStackBudget);
    if (too_deep) fail("stack overflow");
    ++*depth_;
  }
  ~DepthGuard() { --*depth_; }
  DepthGuard(const DepthGuard &) = delete;
  DepthGuard &operator=(const DepthGuard &) = delete;

 private:
  int *depth_;
};

bool is_file(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_absolute(const std::string &path) {
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return true;
  return path.size() > 1 && path[1] == ':';
}

bool has_extension(const std::string &path) {
  std::size_t dot = path.find_last_of('.');
  std::size_t sep = path.find_last_of("/\\");
  return dot != std::string::npos && (sep == std::string::npos || dot > sep) &&
         dot + 1 < path.size();
}

}  // namespace

namespace detail {
std::atomic<bool> cancel_flag{false};
}  // namespace detail
using detail::cancel_flag;

void cancel() { cancel_flag.store(true, std::memory_order_relaxed); }
bool cancel_pending() { return cancel_flag.load(std::memory_order_relaxed); }
bool take_cancel() { return cancel_flag.exchange(false); }

void fail(std::string message) { throw Error{std::move(message)}; }

void type_error(const char *what, const Value &value) {
  std::string w = what;
  bool colon = w == "numberp" || w == "fixnump";
  fail("bad argument type: " + w + (colon ? ": " : " ") + print(value, true));
}

Interp::Interp(Environment env) : env_(std::move(env)) {
  sym_t = symbols_.intern("T");
  sym_quote = symbols_.intern("QUOTE");
  sym_lambda = symbols_.intern("LAMBDA");
  sym_error = symbols_.intern("*ERROR*");
  sym_void = symbols_.intern("");
  if (!env_.write) {
    env_.write = [](const std::string &text) {
      std::fwrite(text.data(), 1, text.size(), stdout);
      std::fflush(stdout);
    };
  }
  if (!env_.read_line) {
    env_.read_line = [](const std::string &, std::string *) { return Environment::Line::kEnd; };
  }
  if (!env_.call_external) {
    env_.call_external = [](Ext &f, const std::vector<Value> &) -> Value {
      fail("no function definition: " + f.name->name);
    };
  }
  sym_t->value = Value::symbol(sym_t);
  install_special_forms(*this);
  install_builtins(*this);
}

Interp::~Interp() { symbols_.clear_values(); }

void Interp::define(const Subr &subr) { symbols_.intern(subr.name)->value = Value::subr(&subr); }

void Interp::define_all(const Subr *table, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) define(table[i]);
}

void Interp::need_room() const {
  if (live_cells() > max_cells_ || live_string_bytes() > max_string_bytes_)
    fail("insufficient memory");
}

int Interp::console_char() {
  if (!typed_pending_) {
    std::string line;
    if (env_.read_line("", &line) != Environment::Line::kRead) return -1;
    typed_ = std::move(line);
    typed_ += '\n';
    typed_at_ = 0;
    typed_pending_ = true;
  }
  auto c = static_cast<unsigned char>(typed_[typed_at_++]);
  if (typed_at_ == typed_.size()) typed_pending_ = false;
  return c;
}

Environment::Line Interp::console_line(std::string *line) {
  if (typed_pending_) {
    typed_pending_ = false;
    *line = typed_.substr(typed_at_, typed_.size() - 1 - typed_at_);
    return Environment::Line::kRead;
  }
  return env_.read_line("", line);
}

void Interp::step_fault() {
  if (cancel_flag.load(std::memory_order_relaxed)) {
    cancel_flag.store(false);
    fail("Function cancelled");
  }
  steps_ = 0;
  fail("step limit reached");
}

Value Interp::progn(const Value &body) {
  Value result;
  for (const Value *p = &body; p->is_cons(); p = &p->cons()->cdr) result = eval(p->cons()->car);
  return result;
}

Value Interp::eval_call(const Value &form) {
  DepthGuard guard(&depth_, &stack_base_);
  check_steps();
  Cons *call = form.cons();
  const Value &head = call->car;
  if (head.is_sym()) {
    const Value &fn = head.sym()->value;
    if (fn.tag() == Tag::kSubr) {
      // Built-ins live as long as the program: no reference to hold.
      const Subr *s = fn.subr();
      if (s->special != nullptr) return s->special(*this, call->cdr);
      ArgValues args(*this, call->cdr, static_cast<std::size_t>(list_length(call->cdr)));
      int n = args.size();
      if (n < s->min) fail("too few arguments");
      if (s->max >= 0 && n > s->max) fail("too many arguments");
      return s->fn(*this, args.data(), n);
    }
    if (fn.is_nil()) fail("no function definition: " + head.sym()->name);
    // Held: evaluating the arguments may set the symbol.
    Value held = fn;
    return call_with_forms(held, call->cdr);
  }
  if (!head.is_cons()) fail("bad function: " + print(head, true));
  Value fn = eval(head);
  return call_with_forms(fn, call->cdr);
}

Value Interp::call_with_forms(const Value &fn, const Value &arg_forms) {
  switch (fn.tag()) {
    case Tag::kSubr:
      if (fn.subr()->special != nullptr) return fn.subr()->special(*this, arg_forms);
      break;
    case Tag::kUsubr:
    case Tag::kExt:
    case Tag::kCons:
      break;
    default:
      fail("bad function: " + print(fn, true));
  }
  ArgValues args(*this, arg_forms, static_cast<std::size_t>(list_length(arg_forms)));
  int n = args.size();
  if (fn.tag() == Tag::kUsubr) return call_user(fn.usubr(), args.data(), n);
  if (fn.tag() == Tag::kSubr) {
    const Subr *s = fn.subr();
    if (n < s->min) fail("too few arguments");
    if (s->max >= 0 && n > s->max) fail("too many arguments");
    return s->fn(*this, args.data(), n);
  }
  return apply(fn, args.data(), n);
}

void Interp::call_error_handler(Error &e) {
  Value handler = sym_error->value;
  bool callable = handler.tag() == Tag::kUsubr || handler.tag() == Tag::kCons;
  if (!callable || in_error_handler_ || catching > 0 || e.handled || e.message == "stack overflow")
    return;
  in_error_handler_ = true;
  try {
    Value message = Value::string(e.message);
    apply(handler, &message, 1);
  } catch (const Error &inner) {
    e.message = inner.message;
    e.handler_failed = true;
  } catch (...) {
    in_error_handler_ = false;
    throw;
  }
  e.handled = true;
  in_error_handler_ = false;
}

Value Interp::apply(const Value &fn, Value *args, int n) {
  switch (fn.tag()) {
    case Tag::kSubr: {
      const Subr *s = fn.subr();
      if (s->special != nullptr) {
        // A special form given evaluated arguments (apply, mapcar): it gets them as data.
        Value list;
        for (int i = n; i-- > 0;) list = Value::cons(args[i], list);
        DepthGuard guard(&depth_, &stack_base_);
        return s->special(*this, list);
      }
      if (n < s->min) fail("too few arguments");
      if (s->max >= 0 && n > s->max) fail("too many arguments");
      return s->fn(*this, args, n);
    }
    case Tag::kUsubr: {
      DepthGuard guard(&depth_, &stack_base_);
      return call_user(fn.usubr(), args, n);
    }
    case Tag::kExt: {
      std::vector<Value> list(args, args + n);
      return env_.call_external(*fn.ext(), list);
    }
    case Tag::kSym: {
      Value value = fn.sym()->value;
      if (value.is_nil()) fail("no function definition: " + fn.sym()->name);
      if (value.is_sym()) fail("bad function: " + print(value, true));
      return apply(value, args, n);
    }
    case Tag::kCons: {
      // A list as a function: (LAMBDA PARAMS BODY..) or (PARAMS BODY..).
      const Value *rest = &fn;
      Symbol *head = fn.cons()->car.is_sym() ? fn.cons()->car.sym() : nullptr;
      if (head == sym_lambda) rest = &fn.cons()->cdr;
      if (!rest->is_cons() || !rest->cons()->car.is_list())
        fail("bad function: " + print(fn, true));
      // The functions made last are kept with their lists, which cannot change: mapcar over
      // a quoted lambda makes it once.
      std::size_t at = last_list_function_;
      if (!list_functions_[at].first.same(fn)) {
        for (at = 0; at < kListFunctions && !list_functions_[at].first.same(fn); ++at) {
        }
        if (at == kListFunctions) {
          at = next_list_function_;
          next_list_function_ = (next_list_function_ + 1) % kListFunctions;
          list_functions_[at] = {fn, make_function(nullptr, rest->cons()->car, rest->cons()->cdr)};
        }
        last_list_function_ = at;
      }
      Value f = list_functions_[at].second;
      DepthGuard guard(&depth_, &stack_base_);
      return call_user(f.usubr(), args, n);
    }
    default:
      fail("bad function: " + print(fn, true));
  }
}

Value Interp::make_function(Symbol *name, const Value &params, const Value &body) {
  if (!params.is_list()) type_error("listp", params);
  auto *f = new Usubr();
  Value result = Value::adopt(Tag::kUsubr, f);
  f->name = name;
  f->body = body;
  bool locals = false;
  for (const Value *p = &params; p->is_cons(); p = &p->cons()->cdr) {
    const Value &item = p->cons()->car;
    if (!item.is_sym()) type_error("symbolp", item);
    if (item.sym()->name == "/") {
      locals = true;
      continue;
    }
    // A local named again, or named like a parameter, is that name: the first one wins.
    auto named = [&](const std::vector<Symbol *> &v) {
      return std::find(v.begin(), v.end(), item.sym()) != v.end();
    };
    if (locals && (named(f->params) || named(f->locals))) continue;
    (locals ? f->locals : f->params).push_back(item.sym());
  }
  return result;
}

Value Interp::eval_text(std::string_view text) {
  Reader reader(&symbols_, text);
  Value last;
  for (;;) {
    ReadResult r = reader.read();
    if (r.status == ReadStatus::kEnd) return last;
    if (r.status != ReadStatus::kForm) fail(r.error);
    last = eval(r.form);
  }
}

std::string Interp::find_file(const std::string &name) const {
  if (name.empty()) return std::string();
  if (is_absolute(name)) return is_file(name) ? name : std::string();
  if (is_file(name)) return name;
  for (const std::string &dir : env_.search_dirs) {
    if (!dir.empty() && is_file(dir + name)) return dir + name;
  }
  return std::string();
}

Value Interp::load(const std::string &name) {
  std::string path;
  if (env_.files) {
    if (!has_extension(name)) path = find_file(name + ".lsp");
    if (path.empty()) path = find_file(name);
  }
  std::string text;
  if (path.empty() || !qv::read_text_file(path, text)) fail("LOAD failed: " + quote(name));
  return eval_text(text);
}

Interp::Outcome Interp::run(const Value &form) {
  Outcome out;
  depth_ = 0;
  try {
    out.value = eval(form);
    return out;
  } catch (const Error &e) {
    out.error = e.message;
    if (e.handled) {
      out.kind = e.handler_failed ? Outcome::kError : Outcome::kHandled;
      return out;
    }
  } catch (const std::bad_alloc &) {
    out.error = "insufficient memory";
  } catch (const std::length_error &) {
    out.error = "insufficient memory";
  }
  out.kind = Outcome::kError;
  Value handler = sym_error->value;
  bool callable = handler.tag() == Tag::kUsubr || handler.tag() == Tag::kCons;
  if (!callable || in_error_handler_) return out;
  in_error_handler_ = true;
  try {
    Value message = Value::string(out.error);
    depth_ = 0;
    apply(handler, &message, 1);
    out.kind = Outcome::kHandled;
  } catch (const Error &e) {
    out.error = e.message;
  } catch (const std::bad_alloc &) {
    out.error = "insufficient memory";
  } catch (const std::length_error &) {
    out.error = "insufficient memory";
  }
  in_error_handler_ = false;
  return out;
}

// --- Special forms ----------------------------------------------------------------------

namespace {

const Value &nth_arg(const Value &args, int i) {
  const Value *p = &args;
  while (i-- > 0) p = &p->cons()->cdr;
  return p->cons()->car;
}

void need(const Value &args, int min, int max) {
  int n = list_length(args);
  if (n < min) fail("too few arguments");
  if (max >= 0 && n > max) fail("too many arguments");
}

Value sf_quote(Interp &, const Value &args) {
  need(args, 1, 1);
  return args.cons()->car;
}

Value sf_function(Interp &in, const Value &args) {
  need(args, 1, 1);
  const Value &f = args.cons()->car;
  if (f.is_cons() && f.cons()->car.is_sym() && f.cons()->car.sym() == in.sym_lambda) {
    const Value &rest = f.cons()->cdr;
    if (!rest.is_cons()) fail("too few arguments");
    return in.make_function(nullptr, rest.cons()->car, rest.cons()->cdr);
  }
  return f;
}

Value sf_setq(Interp &in, const Value &args) {
  int n = list_length(args);
  if (n == 0 || n % 2 != 0) fail("too few arguments");
  Value result;
  for (const Value *p = &args; p->is_cons(); p = &p->cons()->cdr.cons()->cdr) {
    const Value &target = p->cons()->car;
    if (!target.is_sym()) type_error("symbolp", target);
    result = in.eval(p->cons()->cdr.cons()->car);
    target.sym()->value = result;
  }
  return result;
}

Value define_function(Interp &in, const Value &args, bool as_list) {
  need(args, 2, -1);
  const Value &name = args.cons()->car;
  if (!name.is_sym()) type_error("symbolp", name);
  const Value &params = nth_arg(args, 1);
  const Value &body = args.cons()->cdr.cons()->cdr;
  if (as_list) {
    if (!params.is_list()) type_error("listp", params);
    name.sym()->value = Value::cons(params, body);
  } else {
    Value f = in.make_function(name.sym(), params, body);
    // A traced name stays traced when it is defined again.
    const Value &old = name.sym()->value;
    f.usubr()->traced = old.tag() == Tag::kUsubr && old.usubr()->traced;
    name.sym()->value = std::move(f);
  }
  return name;
}

Value sf_defun(Interp &in, const Value &args) { return define_function(in, args, false); }
Value sf_defun_q(Interp &in, const Value &args) { return define_function(in, args, true); }

Value sf_lambda(Interp &in, const Value &args) {
  need(args, 1, -1);
  return in.make_function(nullptr, args.cons()->car, args.cons()->cdr);
}

Value sf_if(Interp &in, const Value &args) {
  // (if TEST THEN [ELSE]), checked without counting: this runs on every turn of most code.
  const Value *rest = args.is_cons() ? &args.cons()->cdr : nullptr;
  if (rest == nullptr || !rest->is_cons()) fail("too few arguments");
  const Value &otherwise = rest->cons()->cdr;
  if (otherwise.is_cons() && !otherwise.cons()->cdr.is_nil()) fail("too many arguments");
  if (!in.eval(args.cons()->car).is_nil()) return in.eval(rest->cons()->car);
  return otherwise.is_cons() ? in.eval(otherwise.cons()->car) : Value();
}

Value sf_cond(Interp &in, const Value &args) {
  for (const Value *p = &args; p->is_cons(); p = &p->cons()->cdr) {
    const Value &clause = p->cons()->car;
    if (!clause.is_cons()) type_error("listp", clause);
    Value test = in.eval(clause.cons()->car);
    if (test.is_nil()) continue;
    if (clause.cons()->cdr.is_nil()) return test;
    return in.progn(clause.cons()->cdr);
  }
  return Value();
}

Value sf_while(Interp &in, const Value &args) {
  need(args, 1, -1);
  Value result;
  while (!in.eval(args.cons()->car).is_nil()) {
    in.check_steps();
    result = in.progn(args.cons()->cdr);
  }
  return result;
}

Value sf_repeat(Interp &in, const Value &args) {
  need(args, 1, -1);
  Value count = in.eval(args.cons()->car);
  if (!count.is_int()) type_error("fixnump", count);
  Value result;
  for (std::int32_t i = 0; i < count.as_int(); ++i) {
    in.check_steps();
    result = in.progn(args.cons()->cdr);
  }
  return result;
}

Value sf_foreach(Interp &in, const Value &args) {
  need(args, 2, -1);
  const Value &name = args.cons()->car;
  if (!name.is_sym()) type_error("symbolp", name);
  Value list = in.eval(nth_arg(args, 1));
  if (!list.is_list()) type_error("listp", list);
  Symbol *s = name.sym();
  struct Restore {
    Symbol *s;
    Value saved;
    ~Restore() { s->value = std::move(saved); }
  } restore{s, s->value};
  Value result;
  const Value &body = args.cons()->cdr.cons()->cdr;
  try {
    for (const Value *p = &list; p->is_cons(); p = &p->cons()->cdr) {
      in.check_steps();
      s->value = p->cons()->car;
      result = in.progn(body);
    }
  } catch (Error &e) {
    // *error* sees the element the loop was at, as it sees a function's locals.
    in.call_error_handler(e);
    throw;
  }
  return result;
}

Value sf_progn(Interp &in, const Value &args) { return in.progn(args); }

Value sf_and(Interp &in, const Value &args) {
  for (const Value *p = &args; p->is_cons(); p = &p->cons()->cdr) {
    if (in.eval(p->cons()->car).is_nil()) return Value();
  }
  return Value::symbol(in.sym_t);
}

Value sf_or(Interp &in, const Value &args) {
  for (const Value *p = &args; p->is_cons(); p = &p->cons()->cdr) {
    if (!in.eval(p->cons()->car).is_nil()) return Value::symbol(in.sym_t);
  }
  return Value();
}

const Subr kSpecialForms[] = {
    {"quote", nullptr, sf_quote, 1, 1},
    {"function", nullptr, sf_function, 1, 1},
    {"setq", nullptr, sf_setq, 2, -1},
    {"defun", nullptr, sf_defun, 2, -1},
    {"defun-q", nullptr, sf_defun_q, 2, -1},
    {"lambda", nullptr, sf_lambda, 1, -1},
    {"if", nullptr, sf_if, 2, 3},
    {"cond", nullptr, sf_cond, 0, -1},
    {"while", nullptr, sf_while, 1, -1},
    {"repeat", nullptr, sf_repeat, 1, -1},
    {"foreach", nullptr, sf_foreach, 2, -1},
    {"progn", nullptr, sf_progn, 0, -1},
    {"and", nullptr, sf_and, 0, -1},
    {"or", nullptr, sf_or, 0, -1},
};

}  // namespace

void install_special_forms(Interp &interp) {
  interp.define_all(kSpecialForms, sizeof kSpecialForms / sizeof kSpecialForms[0]);
}

// --- Prepared bodies --------------------------------------------------------------------
//
// A user function's body is prepared on its second call: each form becomes a node that
// knows what it is, so a run no longer walks and classifies the form. A call node keeps
// its head symbol and its argument nodes; if, cond, setq, while, repeat, foreach, progn,
// and, or and quote get nodes of their own, and a call of a frequent arithmetic or test
// built-in on integers is done in the node. Everything stays as dynamic as the forms: a
// call looks up its head symbol's value at each run, and a node of a special form (or of a
// built-in) checks that its symbol still names it, else runs as written. Cons cells cannot
// change, so a node may keep pointers into the body, which its function holds. Forms of
// any other shape, and nesting deeper than kMaxPrepDepth, are evaluated as written.

struct Node;
using RunFn = Value (*)(Interp &in, const Node &node);

struct Node {
  enum Kind : std::uint8_t { kOther, kVariable, kConstant } kind = kOther;
  RunFn run = nullptr;
  const Value *form = nullptr;  // the form this node evaluates
  Symbol *sym = nullptr;        // the variable, or the head symbol of a call
  // A call of a frequent built-in on integers, done here while the head symbol still names
  // that built-in and no result overflows; the built-in itself does every other case.
  enum Op : std::uint8_t {
    kNoOp,
    kAdd,
    kSub,
    kMul,
    kInc,
    kDec,
    kLt,
    kGt,
    kLe,
    kGe,
    kEqual,
    kNotEqual,
    kEq,
    kNull
  } op = kNoOp;
  const Subr *builtin = nullptr;  // the built-in of op, or the special form's
  RunFn body = nullptr;           // a special form's work, once its symbol was checked
  Value constant;                 // a constant's value
  std::vector<const Node *> kids;
  std::vector<Symbol *> targets;   // setq's variables
  std::vector<std::size_t> split;  // cond: where each clause's nodes start in kids
  Code *owner = nullptr;           // the code holding the node
  int depth = 0;                   // nesting in the body
  // A head form ((: 12 if) ..) learns what its head gives on its first run: the node of
  // that special form over the same arguments (alternative), or the built-in done in
  // place (op and builtin, argument nodes from kids[1]). Set once, never replaced, since
  // an outer run may be using them.
  mutable bool learned = false;
  mutable const Node *alternative = nullptr;
};

struct Code {
  std::vector<std::unique_ptr<Node>> nodes;  // all of them
  std::vector<const Node *> body;
};

void free_code(Code *code) { delete code; }

namespace {

constexpr int kMaxPrepDepth = 200;

// Variables and constants, the most frequent nodes, without an indirect call.
inline Value run(Interp &in, const Node *node) {
  if (node->kind == Node::kVariable) return node->sym->value;
  if (node->kind == Node::kConstant) return node->constant;
  return node->run(in, *node);
}

Value run_constant(Interp &, const Node &n) { return n.constant; }
Value run_variable(Interp &, const Node &n) { return n.sym->value; }
Value run_as_written(Interp &in, const Node &n) { return in.eval(*n.form); }

// Whether the node's symbol still names its special form.
inline bool still_special(const Node &n) {
  const Value &v = n.sym->value;
  return v.tag() == Tag::kSubr && v.subr() == n.builtin;
}

// The values of argument nodes, evaluated in place (as ArgValues).
class NodeArgs {
 public:
  // Delegates to the storage's constructor, so that an error while evaluating runs the
  // destructor.
  NodeArgs(Interp &in, const std::vector<const Node *> &kids, std::size_t first)
      : NodeArgs(kids.size() - first) {
    if (big_) {
      for (std::size_t i = first; i < kids.size(); ++i) data_[made_++] = run(in, kids[i]);
      return;
    }
    for (std::size_t i = first; i < kids.size(); ++i) {
      new (&data_[made_]) Value(run(in, kids[i]));
      ++made_;
    }
  }
  ~NodeArgs() {
    if (!big_) {
      for (std::size_t i = made_; i-- > 0;) data_[i].~Value();
    }
  }
  NodeArgs(const NodeArgs &) = delete;
  NodeArgs &operator=(const NodeArgs &) = delete;
  Value *data() { return data_; }
  int size() const { return static_cast<int>(made_); }

 private:
  static constexpr std::size_t kSmall = 6;
  explicit NodeArgs(std::size_t n) : data_(small()) {
    if (n > kSmall) {
      big_.reset(new Value[n]);
      data_ = big_.get();
    }
  }
  Value *small() { return reinterpret_cast<Value *>(small_); }
  alignas(Value) unsigned char small_[kSmall * sizeof(Value)];
  std::unique_ptr<Value[]> big_;
  Value *data_;
  std::size_t made_ = 0;
};

inline Value call_subr(Interp &in, const Subr *s, Value *args, int n) {
  if (n < s->min) fail("too few arguments");
  if (s->max >= 0 && n > s->max) fail("too many arguments");
  return s->fn(in, args, n);
}

}  // namespace

namespace {
// What a head form's node learns on its first run (see Node::learned); defined with the
// preparer below.
void learn_head(const Node &n, const Value &fn);
}  // namespace

// Node runners that need the evaluator's depth count.
struct NodeRunners {
  // Interp::call_user, built into the call nodes.
  [[gnu::always_inline]] static inline Value user(Interp &in, Usubr *f, Value *args, int n) {
    std::size_t np = f->params.size();
    if (static_cast<std::size_t>(n) < np) fail("too few arguments");
    if (static_cast<std::size_t>(n) > np) fail("too many arguments");
    if (f->code == nullptr && ++f->calls >= 2) f->code = Runner::compile(in, f->body);
    SavedBindings saved(f, args);
    try {
      if (f->traced) return traced_body(in, *f);
      if (f->code != nullptr) {
        const Code &code = *f->code;
        if (code.body.size() == 1) return run(in, code.body[0]);
        return Runner::run_body(in, code);
      }
      return in.progn(f->body);
    } catch (Error &e) {
      // The handler runs here, with this call's bindings (and all outer ones) still in
      // place.
      in.call_error_handler(e);
      throw;
    }
  }

  // (NAME ARG..): as Interp::eval_call.
  static Value call(Interp &in, const Node &n) {
    const Value &fn = n.sym->value;
    DepthGuard guard(&in.depth_, &in.stack_base_);
    in.check_steps();
    const Value &arg_forms = n.form->cons()->cdr;
    if (fn.tag() == Tag::kSubr) {
      const Subr *s = fn.subr();
      if (s->special != nullptr) return s->special(in, arg_forms);
      NodeArgs args(in, n.kids, 0);
      return call_subr(in, s, args.data(), args.size());
    }
    if (fn.tag() == Tag::kUsubr) {
      Value held = fn;  // evaluating the arguments may set the symbol
      NodeArgs args(in, n.kids, 0);
      return user(in, held.usubr(), args.data(), args.size());
    }
    if (fn.is_nil()) fail("no function definition: " + n.sym->name);
    Value held = fn;
    return in.call_with_forms(held, arg_forms);
  }

  // (NAME ARG..) where NAME was one of the built-ins done in place (see Node::op). The
  // built-in counts neither a step nor a level: it cannot loop or recurse, and its
  // arguments' calls count their own.
  static Value call_builtin(Interp &in, const Node &n) {
    const Value &fn = n.sym->value;
    if (fn.tag() == Tag::kSubr && fn.subr() == n.builtin) return builtin(in, n);
    return call(in, n);
  }

  // op on two integers, done here: false when op takes no two integers or the result
  // leaves 32 bits (the built-in itself then runs).
  static bool on_integers(Interp &in, Node::Op op, std::int64_t x, std::int64_t y, Value *out) {
    auto truth = [&in](bool b) { return b ? Value::symbol(in.sym_t) : Value(); };
    std::int64_t r;
    switch (op) {
      case Node::kLt:
        *out = truth(x < y);
        return true;
      case Node::kGt:
        *out = truth(x > y);
        return true;
      case Node::kLe:
        *out = truth(x <= y);
        return true;
      case Node::kGe:
        *out = truth(x >= y);
        return true;
      case Node::kEqual:
      case Node::kEq:
        *out = truth(x == y);
        return true;
      case Node::kNotEqual:
        *out = truth(x != y);
        return true;
      case Node::kAdd:
        r = x + y;
        break;
      case Node::kSub:
        r = x - y;
        break;
      case Node::kMul:
        r = x * y;
        break;
      default:
        return false;
    }
    if (r < INT32_MIN || r > INT32_MAX) return false;
    *out = Value::integer(static_cast<std::int32_t>(r));
    return true;
  }

  // A call of n.builtin with one or two arguments (see Node::op).
  static Value builtin(Interp &in, const Node &n, std::size_t first = 0) {
    auto truth = [&in](bool b) { return b ? Value::symbol(in.sym_t) : Value(); };
    Value result;
    // Two integers held by variables or constants are looked at where they are.
    if (n.kids.size() == first + 2) {
      const Node *k0 = n.kids[first], *k1 = n.kids[first + 1];
      if (k0->kind != Node::kOther && k1->kind != Node::kOther) {
        const Value &x = k0->kind == Node::kVariable ? k0->sym->value : k0->constant;
        const Value &y = k1->kind == Node::kVariable ? k1->sym->value : k1->constant;
        if (x.is_int() && y.is_int() && on_integers(in, n.op, x.as_int(), y.as_int(), &result))
          return result;
      }
    }
    if (n.kids.size() == first + 1) {
      Value a = run(in, n.kids[first]);
      if (n.op == Node::kNull) return truth(a.is_nil());
      if (a.is_int()) {
        std::int64_t x = a.as_int();
        std::int64_t r = n.op == Node::kInc ? x + 1 : x - 1;
        if (r >= INT32_MIN && r <= INT32_MAX) return Value::integer(static_cast<std::int32_t>(r));
      }
      return call_subr(in, n.builtin, &a, 1);
    }
    Value a[2] = {run(in, n.kids[first]), run(in, n.kids[first + 1])};
    if (n.op == Node::kEq) return truth(a[0].same(a[1]));
    if (a[0].is_int() && a[1].is_int() &&
        on_integers(in, n.op, a[0].as_int(), a[1].as_int(), &result))
      return result;
    return call_subr(in, n.builtin, a, 2);
  }

  // ((FORM..) ARG..): the head (kids[0]) is evaluated, then applied.
  static Value call_form(Interp &in, const Node &n) {
    DepthGuard guard(&in.depth_, &in.stack_base_);
    in.check_steps();
    Value fn = run(in, n.kids[0]);
    const Value &arg_forms = n.form->cons()->cdr;
    if (!n.learned) learn_head(n, fn);
    if (fn.tag() == Tag::kSubr) {
      const Subr *s = fn.subr();
      if (s->special != nullptr) {
        if (n.alternative != nullptr && n.alternative->builtin == s)
          return n.alternative->body(in, *n.alternative);
        return s->special(in, arg_forms);
      }
      if (n.op != Node::kNoOp && s == n.builtin) return builtin(in, n, 1);
      NodeArgs args(in, n.kids, 1);
      return call_subr(in, s, args.data(), args.size());
    }
    if (fn.tag() == Tag::kUsubr) {
      NodeArgs args(in, n.kids, 1);
      return in.call_user(fn.usubr(), args.data(), args.size());
    }
    return in.call_with_forms(fn, arg_forms);
  }

  // A special form's node: its work (Body) while its symbol still names it, else the form
  // as written. The special forms' nodes count neither a level nor a step: only calls and
  // loops can run away, and they count theirs; nesting in a body is bounded by
  // kMaxPrepDepth.
  template <RunFn Body>
  static Value checked(Interp &in, const Node &n) {
    if (!still_special(n)) return in.eval(*n.form);
    return Body(in, n);
  }

  static Value if_(Interp &in, const Node &n) {
    if (!run(in, n.kids[0]).is_nil()) return run(in, n.kids[1]);
    return n.kids.size() > 2 ? run(in, n.kids[2]) : Value();
  }

  static Value cond(Interp &in, const Node &n) {
    for (std::size_t c = 0; c + 1 < n.split.size(); ++c) {
      std::size_t at = n.split[c], end = n.split[c + 1];
      Value test = run(in, n.kids[at]);
      if (test.is_nil()) continue;
      if (at + 1 == end) return test;
      Value result;
      for (std::size_t k = at + 1; k < end; ++k) result = run(in, n.kids[k]);
      return result;
    }
    return Value();
  }

  static Value setq(Interp &in, const Node &n) {
    Value result;
    for (std::size_t k = 0; k < n.kids.size(); ++k) {
      result = run(in, n.kids[k]);
      n.targets[k]->value = result;
    }
    return result;
  }

  static Value progn(Interp &in, const Node &n) {
    Value result;
    for (const Node *k : n.kids) result = run(in, k);
    return result;
  }

  static Value while_(Interp &in, const Node &n) {
    Value result;
    while (!run(in, n.kids[0]).is_nil()) {
      in.check_steps();
      for (std::size_t k = 1; k < n.kids.size(); ++k) result = run(in, n.kids[k]);
    }
    return result;
  }

  static Value repeat(Interp &in, const Node &n) {
    Value count = run(in, n.kids[0]);
    if (!count.is_int()) type_error("fixnump", count);
    Value result;
    for (std::int32_t i = 0; i < count.as_int(); ++i) {
      in.check_steps();
      for (std::size_t k = 1; k < n.kids.size(); ++k) result = run(in, n.kids[k]);
    }
    return result;
  }

  // (foreach NAME LIST BODY..): NAME in targets[0], LIST and BODY in kids.
  static Value foreach (Interp &in, const Node &n) {
    Value list = run(in, n.kids[0]);
    if (!list.is_list()) type_error("listp", list);
    Symbol *s = n.targets[0];
    struct Restore {
      Symbol *s;
      Value saved;
      ~Restore() { s->value = std::move(saved); }
    } restore{s, s->value};
    Value result;
    try {
      for (const Value *p = &list; p->is_cons(); p = &p->cons()->cdr) {
        in.check_steps();
        s->value = p->cons()->car;
        for (std::size_t k = 1; k < n.kids.size(); ++k) result = run(in, n.kids[k]);
      }
    } catch (Error &e) {
      // As sf_foreach.
      in.call_error_handler(e);
      throw;
    }
    return result;
  }

  static Value and_(Interp &in, const Node &n) {
    for (const Node *k : n.kids) {
      if (run(in, k).is_nil()) return Value();
    }
    return Value::symbol(in.sym_t);
  }

  static Value or_(Interp &in, const Node &n) {
    for (const Node *k : n.kids) {
      if (!run(in, k).is_nil()) return Value::symbol(in.sym_t);
    }
    return Value();
  }

  static Value quote(Interp &, const Node &n) { return n.constant; }
};

Value Interp::call_user(Usubr *f, Value *args, int n) {
  return NodeRunners::user(*this, f, args, n);
}

namespace {

// The forms of a proper list, or false (a dotted list).
bool proper_items(const Value &list, std::vector<const Value *> *items) {
  const Value *p = &list;
  for (; p->is_cons(); p = &p->cons()->cdr) items->push_back(&p->cons()->car);
  return p->is_nil();
}

class Preparer {
 public:
  explicit Preparer(Code *code) : code_(code) {}

  const Node *prepare(const Value &form, int depth) {
    Node *n = add(form);
    n->depth = depth;
    switch (form.tag()) {
      case Tag::kSym:
        n->sym = form.sym();
        n->kind = Node::kVariable;
        n->run = run_variable;
        return n;
      case Tag::kCons:
        break;
      default:
        n->constant = form;
        n->kind = Node::kConstant;
        n->run = run_constant;
        return n;
    }
    n->run = run_as_written;
    if (depth > kMaxPrepDepth) return n;
    const Value &head = form.cons()->car;
    std::vector<const Value *> args;
    if (!proper_items(form.cons()->cdr, &args)) return n;
    if (head.is_cons()) {
      n->kids.push_back(prepare(head, depth + 1));
      for (const Value *a : args) n->kids.push_back(prepare(*a, depth + 1));
      n->run = NodeRunners::call_form;
      return n;
    }
    if (!head.is_sym()) return n;
    n->sym = head.sym();
    const Value &fn = head.sym()->value;
    if (fn.tag() == Tag::kSubr && fn.subr()->special != nullptr) {
      n->builtin = fn.subr();
      prepare_special(n, fn.subr()->special, args, depth);
      return n;
    }
    for (const Value *a : args) n->kids.push_back(prepare(*a, depth + 1));
    n->run = NodeRunners::call;
    if (fn.tag() == Tag::kSubr) choose_op(n, fn.subr());
    if (n->op != Node::kNoOp) n->run = NodeRunners::call_builtin;
    return n;
  }

 private:
  Node *add(const Value &form) {
    code_->nodes.push_back(std::make_unique<Node>());
    Node *n = code_->nodes.back().get();
    n->form = &form;
    n->owner = code_;
    return n;
  }

  static void set_special(Node *n, RunFn body, RunFn checked) {
    n->body = body;
    n->run = checked;
  }

 public:
  // The node of special form s over the arguments of the head form n, or null when the
  // form's shape has none.
  const Node *alternative(const Node &n, const Subr *s) {
    std::vector<const Value *> args;
    proper_items(n.form->cons()->cdr, &args);
    Node *alt = add(*n.form);
    alt->depth = n.depth;
    alt->builtin = s;
    prepare_special(alt, s->special, args, n.depth);
    return alt->body != nullptr ? alt : nullptr;
  }

  // Chooses op for a call of s with the argument nodes from kids[first] (none when s is
  // not one of the built-ins done in place).
  static void choose_op(Node *n, const Subr *s, std::size_t first = 0) {
    static const struct {
      const char *name;
      Node::Op op;
      std::size_t args;
    } kOps[] = {{"+", Node::kAdd, 2},     {"-", Node::kSub, 2},       {"*", Node::kMul, 2},
                {"1+", Node::kInc, 1},    {"1-", Node::kDec, 1},      {"<", Node::kLt, 2},
                {">", Node::kGt, 2},      {"<=", Node::kLe, 2},       {">=", Node::kGe, 2},
                {"=", Node::kEqual, 2},   {"/=", Node::kNotEqual, 2}, {"eq", Node::kEq, 2},
                {"null", Node::kNull, 1}, {"not", Node::kNull, 1}};
    for (const auto &entry : kOps) {
      if (n->kids.size() == first + entry.args && std::strcmp(s->name, entry.name) == 0) {
        n->op = entry.op;
        n->builtin = s;
        return;
      }
    }
  }

  void all(Node *n, const std::vector<const Value *> &forms, std::size_t from, int depth) {
    for (std::size_t i = from; i < forms.size(); ++i)
      n->kids.push_back(prepare(*forms[i], depth + 1));
  }

  // A node of its own for a well-formed use of a special form that has one; any other stays
  // as written (and reports its mistake when run, as before).
  void prepare_special(Node *n, SpecialFn sf, const std::vector<const Value *> &args, int depth) {
    std::size_t count = args.size();
    if (sf == sf_if && (count == 2 || count == 3)) {
      all(n, args, 0, depth);
      set_special(n, NodeRunners::if_, NodeRunners::checked<NodeRunners::if_>);
    } else if (sf == sf_cond) {
      for (const Value *clause : args) {
        std::vector<const Value *> forms;
        if (!clause->is_cons() || !proper_items(*clause, &forms)) {
          n->kids.clear();
          n->split.clear();
          return;
        }
        n->split.push_back(n->kids.size());
        all(n, forms, 0, depth);
      }
      n->split.push_back(n->kids.size());
      set_special(n, NodeRunners::cond, NodeRunners::checked<NodeRunners::cond>);
    } else if (sf == sf_setq && count > 0 && count % 2 == 0) {
      for (std::size_t i = 0; i < count; i += 2) {
        if (!args[i]->is_sym()) {
          n->kids.clear();
          n->targets.clear();
          return;
        }
        n->targets.push_back(args[i]->sym());
        n->kids.push_back(prepare(*args[i + 1], depth + 1));
      }
      set_special(n, NodeRunners::setq, NodeRunners::checked<NodeRunners::setq>);
    } else if (sf == sf_while && count >= 1) {
      all(n, args, 0, depth);
      set_special(n, NodeRunners::while_, NodeRunners::checked<NodeRunners::while_>);
    } else if (sf == sf_repeat && count >= 1) {
      all(n, args, 0, depth);
      set_special(n, NodeRunners::repeat, NodeRunners::checked<NodeRunners::repeat>);
    } else if (sf == sf_foreach && count >= 2 && args[0]->is_sym()) {
      n->targets.push_back(args[0]->sym());
      all(n, args, 1, depth);
      set_special(n, NodeRunners::foreach, NodeRunners::checked<NodeRunners::foreach>);
    } else if (sf == sf_progn) {
      all(n, args, 0, depth);
      set_special(n, NodeRunners::progn, NodeRunners::checked<NodeRunners::progn>);
    } else if (sf == sf_and) {
      all(n, args, 0, depth);
      set_special(n, NodeRunners::and_, NodeRunners::checked<NodeRunners::and_>);
    } else if (sf == sf_or) {
      all(n, args, 0, depth);
      set_special(n, NodeRunners::or_, NodeRunners::checked<NodeRunners::or_>);
    } else if (sf == sf_quote && count == 1) {
      n->constant = *args[0];
      set_special(n, NodeRunners::quote, NodeRunners::checked<NodeRunners::quote>);
    }
  }

  Code *code_;
};

}  // namespace

namespace {

void learn_head(const Node &n, const Value &fn) {
  n.learned = true;
  if (fn.tag() != Tag::kSubr || n.depth > kMaxPrepDepth) return;
  Preparer preparer(n.owner);
  if (fn.subr()->special != nullptr) {
    n.alternative = preparer.alternative(n, fn.subr());
  } else {
    // Only here, before any run uses them.
    auto &node = const_cast<Node &>(n);
    Preparer::choose_op(&node, fn.subr(), 1);
  }
}

}  // namespace

Code *Runner::compile(Interp &, const Value &body) {
  auto code = std::make_unique<Code>();
  Preparer preparer(code.get());
  for (const Value *p = &body; p->is_cons(); p = &p->cons()->cdr)
    code->body.push_back(preparer.prepare(p->cons()->car, 0));
  return code.release();
}

Value Runner::run_body(Interp &in, const Code &code) {
  if (code.body.size() == 1) return run(in, code.body[0]);
  Value result;
  for (const Node *n : code.body) result = run(in, n);
  return result;
}

}  // namespace lisp
