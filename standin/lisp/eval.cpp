// The evaluator (see eval.h).
#include "standin/lisp/eval.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

#include "standin/lisp/printer.h"
#include "standin/lisp/reader.h"
#include "text/textfile.h"

namespace lisp {
namespace {

std::atomic<bool> cancel_flag{false};

// Argument values of one call: on the stack for the usual few. Only the n values asked
// for are made (nil) and destroyed, since every call goes through here.
class ArgBuf {
 public:
  explicit ArgBuf(std::size_t n) : n_(n) {
    if (n > kSmall) {
      big_.reset(new Value[n]);
      data_ = big_.get();
    } else {
      data_ = reinterpret_cast<Value *>(small_);
      for (std::size_t i = 0; i < n; ++i) new (&data_[i]) Value();
    }
  }
  ~ArgBuf() {
    if (!big_) {
      for (std::size_t i = n_; i-- > 0;) data_[i].~Value();
    }
  }
  ArgBuf(const ArgBuf &) = delete;
  ArgBuf &operator=(const ArgBuf &) = delete;
  Value *data() { return data_; }
  Value &operator[](std::size_t i) { return data_[i]; }

 private:
  static constexpr std::size_t kSmall = 6;
  std::size_t n_;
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

void Interp::check_steps() {
  if (cancel_flag.load(std::memory_order_relaxed)) {
    cancel_flag.store(false);
    fail("Function cancelled");
  }
  if (--steps_ < 0) {
    steps_ = 0;
    fail("step limit reached");
  }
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
  Value fn;
  if (head.is_sym()) {
    fn = head.sym()->value;
    if (fn.is_nil()) fail("no function definition: " + head.sym()->name);
  } else if (head.is_cons()) {
    fn = eval(head);
  } else {
    fail("bad function: " + print(head, true));
  }
  switch (fn.tag()) {
    case Tag::kSubr:
      if (fn.subr()->special != nullptr) return fn.subr()->special(*this, call->cdr);
      break;
    case Tag::kUsubr:
    case Tag::kExt:
    case Tag::kCons:
      break;
    default:
      fail("bad function: " + print(fn, true));
  }
  int n = list_length(call->cdr);
  ArgBuf args(static_cast<std::size_t>(n));
  std::size_t i = 0;
  for (const Value *p = &call->cdr; p->is_cons(); p = &p->cons()->cdr)
    args[i++] = eval(p->cons()->car);
  if (fn.tag() == Tag::kUsubr) return call_user(fn.usubr(), args.data(), n);
  if (fn.tag() == Tag::kSubr) {
    const Subr *s = fn.subr();
    if (n < s->min) fail("too few arguments");
    if (s->max >= 0 && n > s->max) fail("too many arguments");
    return s->fn(*this, args.data(), n);
  }
  return apply(fn, args.data(), n);
}

Value Interp::call_user(Usubr *f, Value *args, int n) {
  std::size_t np = f->params.size();
  if (static_cast<std::size_t>(n) < np) fail("too few arguments");
  if (static_cast<std::size_t>(n) > np) fail("too many arguments");
  std::size_t nl = f->locals.size();
  ArgBuf saved(np + nl);
  // Restores the bindings in reverse order, so a name bound twice gets its outer value.
  struct Restore {
    Usubr *f;
    Value *saved;
    std::size_t np, nl;
    ~Restore() {
      for (std::size_t k = nl; k-- > 0;) f->locals[k]->value = std::move(saved[np + k]);
      for (std::size_t k = np; k-- > 0;) f->params[k]->value = std::move(saved[k]);
    }
  };
  for (std::size_t k = 0; k < np; ++k) {
    saved[k] = std::move(f->params[k]->value);
    f->params[k]->value = std::move(args[k]);
  }
  for (std::size_t k = 0; k < nl; ++k) saved[np + k] = std::move(f->locals[k]->value);
  Restore restore{f, saved.data(), np, nl};
  try {
    if (f->traced) return traced_body(*this, *f);
    return progn(f->body);
  } catch (Error &e) {
    // The handler runs here, with this call's bindings (and all outer ones) still in place.
    if (!e.handled && e.message != "stack overflow") call_error_handler(e);
    throw;
  }
}

void Interp::call_error_handler(Error &e) {
  Value handler = sym_error->value;
  bool callable = handler.tag() == Tag::kUsubr || handler.tag() == Tag::kCons;
  if (!callable || in_error_handler_ || catching > 0) return;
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
      Value f = make_function(nullptr, rest->cons()->car, rest->cons()->cdr);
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
  need(args, 2, 3);
  if (!in.eval(args.cons()->car).is_nil()) return in.eval(nth_arg(args, 1));
  const Value &rest = args.cons()->cdr.cons()->cdr;
  return rest.is_cons() ? in.eval(rest.cons()->car) : Value();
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
  for (const Value *p = &list; p->is_cons(); p = &p->cons()->cdr) {
    in.check_steps();
    s->value = p->cons()->car;
    result = in.progn(body);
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

}  // namespace lisp
