// A console session (see session.h).
#include "standin/console/session.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "standin/console/convert.h"
#include "standin/host/host.h"
#include "standin/lisp/printer.h"
#include "standin/lisp/reader.h"
#include "standin/lisp/stack.h"

namespace standin::console {

const char kDirectiveHelp[] =
    "Directives (a line starting with ':'):\n"
    "  :request N           send request code N raw (any int: negative, beyond 16 bits)\n"
    "  :invoke CODE [ARG..] invoke function code CODE with the LISP arguments ARG..\n"
    "  :fail-defun NAME     the next sds_defun of NAME fails\n"
    "  :exit-returns        from now on sds_exit returns and the session goes on\n"
    "  :trace               print the sds_/dlg_ calls since the previous directive\n";

namespace {

constexpr char kPrompt[] = "Command: ";

// The turn-taking between the application's thread and the evaluator thread. Allocated
// once and never freed: the process may end (sds_exit) while the other thread waits on it.
struct Handoff {
  std::mutex mutex;
  std::condition_variable changed;
  bool has_request = false;  // request holds a code for the application
  int request = 0;
  bool has_status = false;  // status holds the application's answer to the last request
  int status = 0;
  bool finished = false;  // the command line is over: finish with finish_status
  int finish_status = 0;
};

Handoff &handoff() {
  static Handoff *instance = new Handoff();
  return *instance;
}

// Parses a whole int (decimal, or 0x hexadecimal, with a sign); false when it is not one.
bool parse_int(const std::string &text, int *value) {
  if (text.empty()) return false;
  errno = 0;
  char *end = nullptr;
  long long n = std::strtoll(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || n < -2147483648LL || n > 2147483647LL) return false;
  *value = static_cast<int>(n);
  return true;
}

std::string trim(const std::string &s) {
  std::size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return std::string();
  std::size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

bool is_void(const lisp::Interp &in, const lisp::Value &v) {
  return v.is_sym() && v.sym() == in.sym_void;
}

}  // namespace

Session::Session(LineInput *input, Output *out, std::function<void(int)> finish)
    : input_(input), out_(out), finish_(std::move(finish)) {
  lisp::Environment &env = interp_.env();
  env.write = [this](const std::string &text) { out_->write(text); };
  env.read_line = [this](const std::string &prompt, std::string *line) {
    if (input_->read_line(prompt, line)) return lisp::Environment::Line::kRead;
    if (input_->cancelled()) return lisp::Environment::Line::kCancel;
    if (input_->interactive()) return lisp::Environment::Line::kClosed;
    return lisp::Environment::Line::kEnd;
  };
  env.call_external = [this](lisp::Ext &f, const std::vector<lisp::Value> &args) {
    std::vector<Value> values;
    for (const lisp::Value &a : args) values.push_back(to_host(a));
    return call_application(f.code, values);
  };
  set_symbol_store(
      [this](const std::string &name) {
        lisp::Symbol *s = interp_.symbols().find(name);
        return s == nullptr ? Value::nil() : to_host(s->value);
      },
      [this](const std::string &name, const Value &value) {
        interp_.symbols().intern(name)->value = from_host(&interp_.symbols(), value);
      });
}

void Session::set_app_dir(const std::string &dir) {
  interp_.env().search_dirs = {dir.empty() ? std::string("./") : dir};
}

int Session::on_link(int status) {
  if (!started_) {
    started_ = true;
    return SDS_REQ_LOAD;
  }
  // The application waits from here: Ctrl-C goes to the command line's thread.
  if (evaluator_started_) block_interrupts();
  Handoff &h = handoff();
  std::unique_lock<std::mutex> lock(h.mutex);
  if (!evaluator_started_) {
    // The load is complete: the command line starts. Ctrl-C goes to its thread.
    evaluator_started_ = true;
    block_interrupts();
    bool started = lisp::start_big_stack_thread([this] {
      unblock_interrupts();
      command_line();
    });
    if (!started) {
      std::fprintf(stderr, "icad: cannot start the command line's thread\n");
      lock.unlock();
      finish_(2);
    }
  } else {
    h.status = status;
    h.has_status = true;
    h.changed.notify_all();
  }
  h.changed.wait(lock, [&h] { return h.has_request || h.finished; });
  if (h.has_request) {
    h.has_request = false;
    // The application runs: Ctrl-C reaches it, and cancels a line it reads (the file
    // dialog's prompt, a dialog's answers).
    unblock_interrupts();
    return h.request;
  }
  int code = h.finish_status;
  lock.unlock();
  finish_(code);
  return SDS_REQ_UNLOAD;  // not reached when finish_ ends the process
}

int Session::send(int code) {
  block_interrupts();  // while the application runs, Ctrl-C goes to its thread
  Handoff &h = handoff();
  std::unique_lock<std::mutex> lock(h.mutex);
  h.request = code;
  h.has_request = true;
  h.changed.notify_all();
  h.changed.wait(lock, [&h] { return h.has_status; });
  h.has_status = false;
  int status = h.status;
  lock.unlock();
  unblock_interrupts();
  sync_definitions();
  return status;
}

void Session::on_exit(int status) {
  if (exit_returns_) return;
  out_->start_line();
  finish_(status == 0 && exit_status() == 0 ? 0 : 1);
}

int Session::exit_status() const {
  if (contract_broken_) return 1;
  // Errors make a script's run fail; at a terminal they were seen as they happened.
  return any_error_ && !input_->interactive() ? 1 : 0;
}

void Session::sync_definitions() {
  std::map<std::string, int> now;
  for (const Definition &d : defined()) now[fold_case(d.name)] = d.code;
  // Names no longer defined: their symbols let go of the application function.
  for (const auto &old : synced_) {
    auto it = now.find(old.first);
    if (it != now.end() && it->second == old.second) continue;
    lisp::Symbol *s = interp_.symbols().find(old.first);
    if (s != nullptr && s->value.tag() == lisp::Tag::kExt && s->value.ext()->code == old.second)
      s->value = lisp::Value();
  }
  for (const auto &entry : now) {
    auto it = synced_.find(entry.first);
    if (it != synced_.end() && it->second == entry.second) continue;
    lisp::Symbol *s = interp_.symbols().intern(entry.first);
    auto *f = new lisp::Ext();
    f->name = s;
    f->code = entry.second;
    s->value = lisp::Value::adopt(lisp::Tag::kExt, f);
  }
  synced_ = std::move(now);
}

lisp::Value Session::call_application(int code, const std::vector<Value> &args) {
  set_invocation(code, args);
  send(SDS_REQ_INVOKE);
  end_invocation();
  check_contract();
  // Ctrl-C while the application ran cancels the evaluation that called it.
  if (lisp::take_cancel()) throw lisp::Error{"Function cancelled"};
  if (failed()) throw lisp::Error{failure()};
  if (returned_void()) return lisp::Value::symbol(interp_.sym_void);
  return lisp::Value();
}

void Session::command_line() {
  sync_definitions();
  for (;;) {
    if (!buffer_.empty()) {
      lisp::Reader reader(&interp_.symbols(), buffer_);
      lisp::ReadResult r = reader.read();
      switch (r.status) {
        case lisp::ReadStatus::kForm:
          buffer_.erase(0, reader.pos());
          run_form(r.form, false);
          continue;
        case lisp::ReadStatus::kEnd:
          buffer_.clear();
          break;
        case lisp::ReadStatus::kError:
          buffer_.clear();
          show_error(r.error);
          continue;
        case lisp::ReadStatus::kIncomplete: {
          std::string prompt = std::string(static_cast<std::size_t>(r.open), '(') +
                               (r.in_string ? "\"" : "") + "_> ";
          std::string more;
          if (!input_->read_line(prompt, &more, false)) {
            buffer_.clear();
            if (input_->cancelled()) {
              out_->start_line();
              out_->write("*Cancel*\n");
              continue;
            }
            show_error(r.error);
            break;  // the end of input: the next read_line says so again
          }
          buffer_ += more + "\n";
          // A line inside a string keeps its line end; others join with a space.
          entry_ += (r.in_string ? "\n" : " ") + more;
          continue;
        }
      }
    }
    // The form typed last goes into the history whole, however many lines it took.
    input_->remember(entry_);
    entry_.clear();
    std::string line;
    if (!input_->read_line(kPrompt, &line, false)) {
      if (input_->cancelled()) {
        out_->start_line();
        out_->write("*Cancel*\n");
        continue;
      }
      send(SDS_REQ_UNLOAD);
      check_contract();
      out_->start_line();
      Handoff &h = handoff();
      std::lock_guard<std::mutex> lock(h.mutex);
      h.finished = true;
      h.finish_status = exit_status();
      h.changed.notify_all();
      return;
    }
    lisp::take_cancel();  // a Ctrl-C from before this line was typed is spent
    entry_ = line;
    std::string text = trim(line);
    if (text.size() > 1 && text[0] == ':' && text[1] != ':') {
      run_directive(text);
      continue;
    }
    if (!text.empty() && text[0] == '!') {
      std::string rest = text.substr(1);
      lisp::Reader reader(&interp_.symbols(), rest);
      lisp::ReadResult r = reader.read();
      if (r.status == lisp::ReadStatus::kEnd) {
        show_error("malformed input: nothing after !");
      } else if (r.status != lisp::ReadStatus::kForm) {
        show_error(r.error);
      } else {
        run_form(r.form, true);
      }
      continue;
    }
    lisp::Reader reader(&interp_.symbols(), text);
    lisp::ReadResult r = reader.read();
    if (r.status == lisp::ReadStatus::kForm && r.form.is_sym() &&
        reader.read().status == lisp::ReadStatus::kEnd) {
      // The command form: NAME alone calls C:NAME.
      std::string name = text;
      lisp::Symbol *command = interp_.symbols().find("c:" + r.form.sym()->name);
      if (command == nullptr || command->value.is_nil()) {
        show_error("unknown command: " + name);
        continue;
      }
      run_form(lisp::Value::cons(lisp::Value::symbol(command), lisp::Value()), false);
      continue;
    }
    buffer_ = line + "\n";
  }
}

void Session::run_directive(const std::string &line) {
  std::size_t space = line.find_first_of(" \t");
  std::string name = line.substr(0, space);
  std::string rest = space == std::string::npos ? std::string() : trim(line.substr(space));
  if (name == ":trace" && rest.empty()) {
    out_->start_line();
    for (std::size_t i = trace_mark_; i < trace_.size(); ++i) out_->write(trace_[i] + "\n");
    trace_mark_ = trace_.size();
    return;
  }
  // :trace shows the calls from here on.
  trace_mark_ = trace_.size();
  int code = 0;
  if (name == ":request") {
    if (!parse_int(rest, &code)) {
      show_error(":request needs an integer, got: " + rest);
      return;
    }
    send(code);
    return;
  }
  if (name == ":invoke") {
    lisp::Reader reader(&interp_.symbols(), rest);
    lisp::ReadResult r = reader.read();
    if (r.status != lisp::ReadStatus::kForm || !r.form.is_int()) {
      show_error(":invoke needs a function code");
      return;
    }
    code = r.form.as_int();
    std::vector<Value> args;
    for (;;) {
      lisp::ReadResult a = reader.read();
      if (a.status == lisp::ReadStatus::kEnd) break;
      if (a.status != lisp::ReadStatus::kForm) {
        show_error(a.error);
        return;
      }
      args.push_back(to_host(a.form));
    }
    try {
      lisp::Value v = call_application(code, args);
      if (!is_void(interp_, v)) {
        out_->start_line();
        out_->write(lisp::print(v, true) + "\n");
      }
    } catch (const lisp::Error &e) {
      show_error(e.message);
    }
    return;
  }
  if (name == ":fail-defun" && !rest.empty()) {
    fail_defun(rest);
    return;
  }
  if (name == ":exit-returns" && rest.empty()) {
    exit_returns_ = true;
    return;
  }
  show_error("unknown directive: " + line);
}

void Session::run_form(const lisp::Value &form, bool show_void) {
  lisp::Interp::Outcome outcome = interp_.run(form);
  switch (outcome.kind) {
    case lisp::Interp::Outcome::kValue:
      // As the host shows it: right after what the form printed, on the same line
      // ((prin1 'a) shows AA).
      if (show_void || !is_void(interp_, outcome.value))
        out_->write(lisp::print(outcome.value, true) + "\n");
      break;
    case lisp::Interp::Outcome::kError:
      show_error(outcome.error);
      break;
    case lisp::Interp::Outcome::kHandled:
      any_error_ = true;
      break;
  }
}

void Session::check_contract() {
  const std::vector<std::string> &broken = violations();
  for (; violations_seen_ < broken.size(); ++violations_seen_) {
    std::fprintf(stderr, "icad: the application broke a list ownership rule: %s\n",
                 broken[violations_seen_].c_str());
    contract_broken_ = true;
  }
  for (const std::string &list : live_lists()) {
    if (!leaks_reported_.insert(list).second) continue;
    std::fprintf(stderr, "icad: the application left a list unreleased: %s\n", list.c_str());
    contract_broken_ = true;
  }
  std::fflush(stderr);
}

void Session::show_error(const std::string &message) {
  any_error_ = true;
  out_->start_line();
  out_->write("; error: " + message);
  out_->start_line();
}

bool parse_options(int argc, char **argv, Options *options, std::string *error) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::string *slot) {
      if (i + 1 >= argc) {
        *error = "option " + arg + " needs a value";
        return false;
      }
      *slot = argv[++i];
      return true;
    };
    if (arg == "--help" || arg == "-h") {
      options->help = true;
    } else if (arg == "--app") {
      if (!value(&options->app_path)) return false;
    } else if (arg == "--trace") {
      if (!value(&options->trace_file)) return false;
    } else if (arg == "--fail-defun") {
      std::string name;
      if (!value(&name)) return false;
      options->fail_defuns.push_back(name);
    } else if (arg.size() > 1 && arg[0] == '-') {
      *error = "unknown option: " + arg;
      return false;
    } else if (options->script.empty()) {
      options->script = arg;
    } else {
      *error = "more than one script: " + arg;
      return false;
    }
  }
  return true;
}

std::string usage() {
  return std::string(
             "Usage: icad [--app PATH] [--trace FILE] [--fail-defun NAME] [SCRIPT]\n"
             "\n"
             "The stand-in CAD host: loads the application library, sends it the load\n"
             "request, then runs LISP input from SCRIPT (or standard input) one form at a\n"
             "time, and unloads it at the end of input. Exit status: 0, or 1 when any call\n"
             "failed (in a script or from a pipe; at a terminal only when the application\n"
             "broke the rules of the lists it owns); 2 when it cannot be started.\n"
             "\n"
             "  --app PATH        the application library (default: qv.so next to icad)\n"
             "  --trace FILE      write every sds_/dlg_ call to FILE as it happens\n"
             "  --fail-defun NAME the first load's sds_defun of NAME fails\n"
             "  --help            this text\n"
             "\n"
             "Input: LISP, evaluated form by form as the CAD command line does (the\n"
             "application's functions are LISP functions); !FORM prints the value of FORM;\n"
             "NAME alone on a line calls C:NAME. Ctrl-C cancels the evaluation or the line.\n"
             "\n") +
         kDirectiveHelp;
}

}  // namespace standin::console
