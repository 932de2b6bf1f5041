// The evaluator of the host's LISP: special forms, function application, dynamic scope,
// errors, load, and the top level of the command line.
//
// Evaluation: a symbol gives its value, a list is a call, anything else is itself. The head
// of a call may be a symbol (its value is the function) or any form, which is evaluated and
// its value applied: ((: 12 princ) x). A special form reached either way gets its arguments
// unevaluated, so ((: 1 setq) a 1) sets a. Functions are built-ins (#<SUBR>), user functions
// (defun, lambda, or a list (PARAMS BODY..) or (LAMBDA PARAMS BODY..)) and the
// application's functions, whose calls go to Environment::call_external.
//
// Scope is dynamic, as in the dialect: a call saves the values of its parameters and
// locals, binds them, runs the body and restores them, on an error too. From its second
// call on, a user function runs its body prepared as a tree of nodes (see eval.cpp), with
// the same values, output and errors as the forms written.
//
// Errors are thrown as lisp::Error with the message the command line shows after
// "; error: ". Runaway recursion is the error "stack overflow" (kMaxDepth nested calls);
// cancel() from any thread or a signal handler makes the running evaluation fail with
// "Function cancelled".
#ifndef QV_STANDIN_LISP_EVAL_H
#define QV_STANDIN_LISP_EVAL_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "standin/lisp/value.h"

namespace lisp {

struct Error {
  std::string message;
  bool handled = false;  // the user's *error* has run for it (message: its own error, if any)
  bool handler_failed = false;  // ... and failed itself: message is the handler's error
  // The answer to a prompt was cancelled (Ctrl-C) or the user ended the input there
  // (Ctrl-D): vl-catch-all-apply catches it, as the host lets it catch an Esc at a prompt.
  // A cancel of running code is not caught.
  bool at_prompt = false;
};

// Nested calls before "stack overflow" (of any function or special form; in a prepared body,
// see eval.cpp, of functions other than the frequent built-ins done in place). The evaluator
// needs a few hundred bytes of stack per level (more in a sanitizer build); it runs on a
// thread with a stack of kStackBytes (see stack.h) and also stops, with the same error,
// when its calls have used kStackBudget bytes of it, whatever their frames' size.
constexpr int kMaxDepth = 30000;
constexpr std::size_t kStackBytes = std::size_t{60} << 20;
constexpr std::size_t kStackBudget = kStackBytes - (std::size_t{12} << 20);

// Memory limits of a program (see Interp::set_memory_limits).
constexpr std::size_t kMaxCells = std::size_t{64} << 20;
constexpr std::size_t kMaxStringBytes = std::size_t{512} << 20;

// What the evaluator asks of the program around it.
struct Environment {
  // Text for the command line (princ, print, prompt...). Default: stdout.
  std::function<void(const std::string &text)> write;
  // kClosed: the user ended the input at a terminal (Ctrl-D), where more can still be
  // typed; kEnd: the input has ended for good (a script or a pipe).
  enum class Line { kRead, kEnd, kCancel, kClosed };
  // A line typed at the command line after showing prompt (getstring, read-line...).
  // Default: none (kEnd).
  std::function<Line(const std::string &prompt, std::string *line)> read_line;
  // A call of an application function with its evaluated arguments; returns the value or
  // throws Error. Default: "no function definition".
  std::function<Value(Ext &function, const std::vector<Value> &args)> call_external;
  // Folders searched by load and findfile after the current directory (with a trailing
  // separator).
  std::vector<std::string> search_dirs;
  // Whether open, load and findfile may touch files (off for fuzzing).
  bool files = true;
};

// Makes the running evaluation (or the next one) fail with "Function cancelled".
// Async-signal-safe.
void cancel();
// Whether a cancel is pending; take_cancel() also clears it.
bool cancel_pending();
bool take_cancel();

namespace detail {
// Set by cancel(); read on every step (see Interp::check_steps).
extern std::atomic<bool> cancel_flag;
}  // namespace detail

[[noreturn]] void fail(std::string message);
// "bad argument type: WHAT VALUE" (numberp and fixnump take a colon: "numberp: nil").
[[noreturn]] void type_error(const char *what, const Value &value);

class Interp {
 public:
  explicit Interp(Environment env = Environment());
  ~Interp();
  Interp(const Interp &) = delete;
  Interp &operator=(const Interp &) = delete;

  SymbolTable &symbols() { return symbols_; }
  Environment &env() { return env_; }

  Value eval(const Value &form) {
    switch (form.tag()) {
      case Tag::kSym:
        return form.sym()->value;
      case Tag::kCons:
        return eval_call(form);
      default:
        return form;
    }
  }
  // Evaluates each form of a list; the last value (nil for none).
  Value progn(const Value &body);
  // Applies a function value (or a symbol naming one) to evaluated arguments (which it may
  // change: see call_user).
  Value apply(const Value &function, Value *args, int n);
  // Reads and evaluates every form of text; the last value. A form that cannot be read is
  // an error after the forms before it ran.
  Value eval_text(std::string_view text);
  // (load NAME): finds the file (see find_file, adding ".lsp" when NAME has no extension)
  // and evaluates it. Error "LOAD failed: \"NAME\"" when it cannot be found or read.
  Value load(const std::string &name);
  // The path of name: as given when absolute, else the first of the current directory and
  // env().search_dirs that has it; empty when none.
  std::string find_file(const std::string &name) const;

  // One top-level form of the command line. kError: the message is for "; error: "; kHandled:
  // the user's *error* function was called with it. As in the dialect, *error* runs where
  // the error happened, before the bindings of the calls it ends are undone, so a function
  // that binds *error* as a local gets its own handler (and the handler sees the program's
  // locals); only "stack overflow", which leaves no room to run it there, is handled after
  // unwinding.
  struct Outcome {
    enum Kind { kValue, kError, kHandled } kind = kValue;
    Value value;
    std::string error;
  };
  Outcome run(const Value &form);

  // Built-ins that build lists or strings fail with "insufficient memory" while more than
  // max_cells cons cells or max_string_bytes bytes of strings are alive, so a runaway
  // program stops before it exhausts the machine (setting its variables to nil makes room
  // again). Defaults: kMaxCells, kMaxStringBytes.
  void set_memory_limits(std::size_t max_cells, std::size_t max_string_bytes) {
    max_cells_ = max_cells;
    max_string_bytes_ = max_string_bytes;
  }
  // Throws "insufficient memory" when past the limits.
  void need_room() const;

  // The command line's input as read-char and read-line take it: read-char hands out a
  // line typed one character at a time, its end as 10, then waits for the next line;
  // read-line takes what read-char left of a line, else the next line. console_char
  // returns -1 (and console_line kEnd or kCancel) when no line comes.
  int console_char();
  Environment::Line console_line(std::string *line);

  // Calls and loop turns allowed before the error "step limit reached" (fuzzing); negative:
  // no limit.
  void set_step_limit(std::int64_t steps) { steps_ = steps < 0 ? INT64_MAX : steps; }

  // What (initget BITS KEYWORDS) set for the next getint, getreal, getstring or getkword:
  // bit 1 refuses an empty answer, 2 zero, 4 a negative number; keywords may be answered.
  struct GetRules {
    int bits = 0;
    std::vector<std::string> keywords;
  } get_rules;

  // vl-catch-all-apply calls running: while any, an error does not call *error*.
  int catching = 0;

  // Frequently used symbols.
  Symbol *sym_t = nullptr;
  Symbol *sym_quote = nullptr;
  Symbol *sym_lambda = nullptr;
  Symbol *sym_error = nullptr;
  // The value of (princ): a symbol with an empty name, shown as nothing.
  Symbol *sym_void = nullptr;

  // Builds a user function from (PARAMS BODY..): PARAMS a list of symbols, "/" and locals.
  Value make_function(Symbol *name, const Value &params, const Value &body);
  // Defines a built-in: its symbol's value becomes the built-in.
  void define(const Subr &subr);
  void define_all(const Subr *table, std::size_t count);
  // Calls a user function with n evaluated arguments. During the call args[] keep the
  // outer values of the parameters; afterwards they hold the parameters' last values.
  Value call_user(Usubr *function, Value *args, int n);
  // Calls the user's *error* with e's message, if one is set and none is running; marks e
  // handled, or failed with the handler's own error. Called where bindings are about to be
  // undone (a function's, a foreach's), so that the handler still sees them; does nothing
  // for an error already handled, or for "stack overflow" (no room to run it there).
  void call_error_handler(Error &e);
  // One step of the step limit, and the point where a cancel takes effect.
  void check_steps() {
    if (--steps_ < 0 || detail::cancel_flag.load(std::memory_order_relaxed)) step_fault();
  }
  // Work in proportion to n (a built-in walking or building n elements or bytes) counts
  // against the step limit, so a limited program stays small in time and memory.
  void charge(std::size_t n) {
    steps_ -= static_cast<std::int64_t>(n / 16);
    if (steps_ < 0) check_steps();
  }

 private:
  friend struct Runner;
  friend struct NodeRunners;
  Value eval_call(const Value &form);
  // The call of fn (a function value) with the unevaluated arguments of a form.
  Value call_with_forms(const Value &fn, const Value &arg_forms);
  // Fails with "Function cancelled" or "step limit reached" (see check_steps).
  [[noreturn]] void step_fault();

  SymbolTable symbols_;
  Environment env_;
  int depth_ = 0;
  std::uintptr_t stack_base_ = 0;  // frame address of the outermost call
  std::size_t max_cells_ = kMaxCells;
  std::size_t max_string_bytes_ = kMaxStringBytes;
  std::int64_t steps_ = INT64_MAX;
  std::string typed_;           // what read-char has not handed out yet of a line
  std::size_t typed_at_ = 0;    // the next character of typed_
  bool typed_pending_ = false;  // typed_ holds a line (with its end) not fully read
  bool in_error_handler_ = false;
  // Lists applied as functions lately, and the functions made of them.
  static constexpr std::size_t kListFunctions = 8;
  std::pair<Value, Value> list_functions_[kListFunctions];
  std::size_t next_list_function_ = 0;  // the entry to replace next
  std::size_t last_list_function_ = 0;  // the entry used last
};

// The special forms and core built-ins: installed by the Interp constructor.
void install_special_forms(Interp &interp);
void install_builtins(Interp &interp);
// The body of a traced user function, its parameters bound: shows the call and its result
// (see builtins_vl.cpp).
Value traced_body(Interp &interp, Usubr &function);

}  // namespace lisp

#endif  // QV_STANDIN_LISP_EVAL_H
