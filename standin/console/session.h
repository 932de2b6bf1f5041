// A console session: the command line of the CAD host, with its LISP, driving the
// application's request loop.
//
// Two threads take turns, never running at once. The application's entry point runs on the
// program's main thread and calls sds_link for each request; the stand-in host passes each
// call to Session::on_link. The command line and its LISP evaluator run on a thread of
// their own (with a big stack). on_link hands control to the evaluator thread and waits;
// when the evaluator needs the application (a call of one of its functions, a directive,
// the end of input), it hands over the request code and waits until the application calls
// sds_link again, which completes the request. The first sds_link gets 100 (load); the
// evaluator thread starts when the load is complete.
//
// Input is LISP, evaluated by lisp::Interp: each top-level value is echoed in prin1 form,
// errors show as "; error: MESSAGE" (or go to the user's *error* function). A function the
// application defined with sds_defun is a LISP function like any other: a call (from the
// top level, a user function, mapcar...) becomes request 102 with the evaluated arguments
// as the result-buffer list; sds_fail makes the call fail with its message; the value is
// nil, or nothing shown when the function called sds_retvoid. The evaluator's symbols are
// the host's: sds_getsym and sds_putsym read and write them. (load "FILE") looks in the
// current directory, then in the application library's folder.
//
// "!FORM" at the start of a line prints the form's value. A line holding a single symbol
// NAME is the command form: it calls C:NAME. A form left open asks for more with a prompt
// showing the parentheses still open ("((_> "). Ctrl-C cancels the running evaluation
// ("; error: Function cancelled") or the line being typed ("*Cancel*"). Lines starting
// with ':' and a letter are directives (see kDirectiveHelp). At the end of input: 101
// (unload), then the session ends through the finish function with 0, or 1 when the
// application broke the ownership rules or, reading from a script or a pipe, any error was
// shown (at a terminal errors were seen as they happened). A value is echoed right after
// what its form printed, on the same line, as the host does: (prin1 'a) shows AA. While
// the application runs, Ctrl-C goes to its thread, so that it cancels a line it reads.
#ifndef QV_STANDIN_CONSOLE_SESSION_H
#define QV_STANDIN_CONSOLE_SESSION_H

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "standin/console/terminal.h"
#include "standin/host/value.h"
#include "standin/lisp/eval.h"

namespace standin::console {

// The directives, as --help lists them.
extern const char kDirectiveHelp[];

class Session {
 public:
  // finish ends the session (normally the process) with an exit status.
  Session(LineInput *input, Output *out, std::function<void(int status)> finish);

  // The link driver (on the application's thread): completes the request in progress,
  // returns the next request.
  int on_link(int status);
  // The exit handler: ends the session with status 1, or returns when the :exit-returns
  // directive was given.
  void on_exit(int status);
  // Records a trace line (sds_ or dlg_) for the :trace directive.
  void add_trace(const std::string &line) { trace_.push_back(line); }
  // Whether any "; error:" line was shown.
  bool any_error() const { return any_error_; }
  // The folder of the application library (with a trailing separator), searched by load.
  void set_app_dir(const std::string &dir);
  lisp::Interp &interp() { return interp_; }

 private:
  // The command line, on the evaluator thread, until the end of input.
  void command_line();
  // Sends a request to the application and waits until it is complete; returns the
  // status the application gave sds_link.
  int send(int code);
  // Runs one directive line.
  void run_directive(const std::string &line);
  // Runs a top-level form and shows its outcome.
  void run_form(const lisp::Value &form, bool show_void);
  // Calls an application function (code) with the arguments; returns its value or throws
  // lisp::Error with its failure message.
  lisp::Value call_application(int code, const std::vector<Value> &args);
  // Makes the symbols of the functions the application defines (or no longer defines) name
  // them, after each request.
  void sync_definitions();
  // Reports on standard error the lists the application left unreleased and the ownership
  // rules it broke since the last check; either makes the session's exit status 1.
  void check_contract();
  void show_error(const std::string &message);
  // 1 when the application broke the ownership rules, or an error was shown and the input
  // is not a terminal; else 0.
  int exit_status() const;

  LineInput *input_;                      // command lines, directives, dialog answers
  Output *out_;                           // the command line's output
  std::function<void(int)> finish_;       // ends the session
  lisp::Interp interp_;                   // the host's LISP
  bool started_ = false;                  // the load request was sent
  bool evaluator_started_ = false;        // the command line runs
  std::string buffer_;                    // input read but not yet run
  std::string entry_;                     // the lines of the form being typed, for history
  bool any_error_ = false;                // an "; error:" line was shown
  bool contract_broken_ = false;          // the application leaked a list or broke ownership
  std::size_t violations_seen_ = 0;       // violations() already reported
  std::set<std::string> leaks_reported_;  // live lists already reported
  bool exit_returns_ = false;             // sds_exit returns instead of ending the session
  std::vector<std::string> trace_;        // trace lines, sds_ and dlg_
  std::size_t trace_mark_ = 0;            // trace_ index at the last directive
  std::map<std::string, int> synced_;     // application functions bound to their symbols
};

struct Options {
  std::string app_path;                  // --app PATH; empty: qv.so next to the program
  std::string script;                    // SCRIPT; empty: standard input
  std::string trace_file;                // --trace FILE; empty: no trace file
  std::vector<std::string> fail_defuns;  // --fail-defun NAME: the first load's defun fails
  bool help = false;                     // --help
};

// Parses the command line; false with *error (e.g. "unknown option: --x") on a mistake.
bool parse_options(int argc, char **argv, Options *options, std::string *error);

// The --help text.
std::string usage();

}  // namespace standin::console

#endif  // QV_STANDIN_CONSOLE_SESSION_H
