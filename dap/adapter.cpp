// The debug adapter: the session loop, the link to the host, the breakpoints and a handler
// per request. Over 600 lines because one class still does all of these; it is to be split
// by job (the session, the host link, the breakpoints, the handlers, typed records).
#include "dap/adapter.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "dap/bindings.h"
#include "dap/columns.h"
#include "dap/process.h"
#include "dap/protocol.h"
#include "win/platform.h"

namespace qv::dap {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// A request that fails: its message goes into the error response.
struct Failure {
  std::string message;
};

const char kMark[] = "\x01qv ";  // the start of what qv.lsp tells the adapter
const char kPrompt[] = "Command: ";
const char kListening[] = "qvserve: waiting for the editor on 127.0.0.1:";  // then PORT, token T
const auto kAnswerTime = std::chrono::seconds(30);

// Whether two paths name one file: as the file system sees it (on Windows the editor may
// spell the drive letter or the name in another case, or use / for a backslash), else, for a file
// that is not there, as they read once made absolute.
bool same_file(const std::string &a, const std::string &b) {
  std::error_code error;
  fs::path x = fs::u8path(a), y = fs::u8path(b);
  if (fs::equivalent(x, y, error)) return true;
  return fs::weakly_canonical(x, error) == fs::weakly_canonical(y, error);
}

// Whether two file names are one name: on Windows in any case.
bool same_name(const fs::path &a, const fs::path &b) {
#ifdef _WIN32
  std::string x = a.u8string(), y = b.u8string();
  return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), [](char c, char d) {
           return std::tolower(static_cast<unsigned char>(c)) ==
                  std::tolower(static_cast<unsigned char>(d));
         });
#else
  return a == b;
#endif
}

// A LISP string literal of text.
std::string lisp_string(const std::string &text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += c;
    }
  }
  return out + "\"";
}

std::vector<std::string> split_tabs(const std::string &text) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    std::size_t tab = text.find('\t', start);
    fields.push_back(text.substr(start, tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// What qv:rx answered: the records told before the answer, then the value or the error.
struct Answer {
  bool done = false;
  bool ok = false;
  bool told = false;  // the host answered (else the adapter says why not in value)
  std::string type;
  std::string value;  // prin1 text, or the error's message
  std::vector<std::vector<std::string>> records;
};

struct LineBreakpoint {
  int line = 0;
  std::string condition, hit_condition, log_message;
  std::string condition_error;  // why the condition does not read: the breakpoint never stops
  int hits = 0;
  int id = 0;
};

// A function breakpoint: its condition is evaluated and its hits counted by the adapter, at
// the program's stop on entry.
struct FunctionBreakpoint {
  std::string name, condition, hit_condition;
  std::string condition_error;  // as for a line breakpoint; then the function is not set
  bool checked = false;         // whether the condition was read already
  int hits = 0;
  int id = 0;
};

// What a breakpoint whose condition does not read says.
std::string condition_message(const std::string &condition, const std::string &why) {
  return "the condition " + condition + " does not read (" + why + "): this breakpoint never stops";
}

// Whether two names of a LISP function are one: the dialect reads names in any case.
bool same_symbol(const std::string &a, const std::string &b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char c, char d) {
           return std::tolower(static_cast<unsigned char>(c)) ==
                  std::tolower(static_cast<unsigned char>(d));
         });
}

// A variables reference: a frame's variables, or the elements of a list value.
struct Reference {
  int frame = -1;    // the frame, 0 the innermost; -1 for a value
  std::string expr;  // LISP that gives the value
};

enum class State { kNone, kStarting, kIdle, kRunning, kStopped, kEnded };

struct Console {
  std::string icad, app;
};

struct Stop {
  std::string kind, text;
  int line = 0;
};

// The console host a launch runs and the add-on it loads ("" for the one beside it): the
// settings icad and app, else the console beside qv, else the build tree's (qv in B/cli,
// the console in B/standin/console), else where the packages put it: on Linux
// P/lib/qv/icad, beside the add-on, for P/bin/qv; on Windows console\icad.exe in qv.exe's
// folder, loading the qv.dll of that folder.
Console find_console(const json &arguments) {
  Console console;
  console.app = arguments.value("app", "");
  if (arguments.contains("icad")) {
    console.icad = arguments["icad"].get<std::string>();
    return console;
  }
#ifdef _WIN32
  const char name[] = "icad.exe";
#else
  const char name[] = "icad";
#endif
  std::error_code error;
  fs::path beside = qv_platform::beside_executable(name);
  fs::path dir = beside.parent_path();
#ifdef _WIN32
  fs::path packaged = dir / "console" / name;
  fs::path app = dir / "qv.dll";
#else
  fs::path packaged = dir.parent_path() / "lib" / "qv" / name;
  fs::path app;
#endif
  fs::path built = dir.parent_path() / "standin" / "console" / name;
  if (fs::exists(beside, error)) {
    console.icad = beside.u8string();
  } else if (fs::exists(built, error)) {
    console.icad = built.u8string();
  } else if (fs::exists(packaged, error)) {
    console.icad = packaged.u8string();
    if (console.app.empty()) console.app = app.u8string();
  } else {
    throw Failure{"launch: no console host: neither " + beside.u8string() + " nor " +
                  packaged.u8string() + " is there; give its path as \"icad\""};
  }
  return console;
}

class Adapter {
 public:
  Adapter(std::FILE *in, std::FILE *out) : in_(in), out_(out) {}
  ~Adapter() { end_host(); }
  int run();

 private:
  using Handler = void (Adapter::*)(const json &arguments, json &body);
  static const std::map<std::string, Handler> &handlers();

  void send(json message);
  void event(const std::string &name, json body);
  void output(const std::string &text, const char *category = "stdout");
  void respond(const json &request, bool ok, const std::string &message, json body);

  // The requests, by the protocol's names.
  void initialize(const json &arguments, json &body);
  void launch(const json &arguments, json &body);
  void attach(const json &arguments, json &body);
  void setBreakpoints(const json &arguments, json &body);
  void setFunctionBreakpoints(const json &arguments, json &body);
  void setExceptionBreakpoints(const json &arguments, json &body);
  void configurationDone(const json &arguments, json &body);
  void threads(const json &arguments, json &body);
  void stackTrace(const json &arguments, json &body);
  void scopes(const json &arguments, json &body);
  void variables(const json &arguments, json &body);
  void evaluate(const json &arguments, json &body);
  void setVariable(const json &arguments, json &body);
  void continue_(const json &arguments, json &body);
  void next(const json &arguments, json &body);
  void stepIn(const json &arguments, json &body);
  void stepOut(const json &arguments, json &body);
  void pause(const json &arguments, json &body);
  void exceptionInfo(const json &arguments, json &body);
  void disconnect(const json &arguments, json &body);
  void terminate(const json &arguments, json &body);

  // The host.
  void read_host();
  void take_line(const std::string &line);
  void take_record(const std::string &record);
  void at_prompt();
  void host_ended();
  void handle_stops();
  void handle_stop(const Stop &stop);
  Answer ask(const std::string &text);
  Answer ask_ok(const std::string &text);
  void send_top(const std::string &line);
  // Writes text (UTF-8) to the host in its code page; false when the host is gone. Text
  // with a character the code page lacks fails, rather than go changed.
  bool write_host(const std::string &text);
  // Sets the program going with a stop prompt command; a request's own command is typed
  // after its response, so that the next stop's event follows the response.
  void go(const char *command, bool after_response = false);
  void require_stopped();
  // Fails when the request names a thread other than the program's one.
  void check_thread(const json &arguments);
  // Fails when the stack, read at this stop if it was not, has no frame frame_id (1 the
  // innermost).
  void check_frame(int frame_id, const char *request);
  void read_frames();
  // Line n of the program's source (UTF-8, without its line break); "" past its end.
  std::string source_line(int n);
  void apply_breakpoints(json *verified);
  void check_function_conditions();
  json function_entries(const Answer &answer);
  FunctionBreakpoint *function_hit(const Stop &stop);
  bool condition_holds(const std::string &condition);
  void apply_pending();
  bool running();
  void pause_quietly();
  std::string functions_text() const;
  bool hit_matches(const std::string &condition, int hits);
  std::string log_text(const std::string &message);
  int reference(Reference ref);
  // The question for frame n's variables: with the names bound around its line (loops,
  // lambdas), and those bound around the lines of the frames inside it, which hide them.
  std::string variables_question(int frame);
  json variable(const std::string &name, const std::string &type, const std::string &value,
                const std::string &expr);
  void open_pause_link();
  void end_host();

  std::FILE *in_;
  std::FILE *out_;
  std::mutex out_mutex_;
  int seq_ = 1;
  bool done_ = false;

  std::unique_ptr<Process> host_;
  std::string held_;  // the first byte of a double-byte character the last read cut
  std::thread reader_, stopper_;
  std::mutex mutex_;  // guards what follows
  std::condition_variable changed_;
  State state_ = State::kNone;
  std::string pending_;             // host output not yet split
  bool newline_held_ = false;       // a line break of the output not yet sent
  bool prompt_taken_ = false;       // the command line's prompt was just read
  std::deque<std::string> echoes_;  // lines typed at the command line, not echoed yet
  std::string startup_;             // what the host printed before it was ready
  Answer *answer_ = nullptr;        // the question under way
  std::deque<Stop> stops_;
  bool stopping_ = false;  // the stop thread is to end

  std::mutex ask_mutex_;  // one question at a time
  std::string program_, command_;
  std::string source_;  // the program's text (UTF-8), read at the first stack or variables asked
  std::mutex breakpoints_mutex_;  // guards the line breakpoints: a stop and a request
  std::vector<LineBreakpoint> breakpoints_;
  std::vector<FunctionBreakpoint> functions_;
  bool on_error_ = false;
  // Changes made while the program ran, to be made in the host at its next stop: the
  // line breakpoints, the function breakpoints, break on error.
  bool breakpoints_pending_ = false;
  bool functions_pending_ = false;
  bool on_error_pending_ = false;
  int quiet_pauses_ = 0;    // pauses asked for to make those changes, not stopped at yet
  int user_pauses_ = 0;     // pauses the editor asked for, not stopped at yet
  bool attached_ = false;   // to a host through qvserve, not a launched console
  bool launching_ = false;  // what the host prints is kept for the launch's message
  // A launch or attach under way whose host has been started: should it fail, its error
  // response goes before the terminated event (the host's end is not told meanwhile).
  bool opening_ = false;
  bool loading_ = false;           // the program's load runs
  bool loaded_ = false;            // it has ended well
  int link_port_ = 0;              // where a launched host listens for the word to pause
  std::string link_token_;         // and the token it wants
  std::unique_ptr<Process> link_;  // a launched host's link, for pause
  int next_breakpoint_id_ = 1;
  int column_base_ = 0;  // 1 when the editor counts columns from 0
  std::vector<Reference> references_;
  std::vector<int> frame_lines_;  // each frame's line, from the last (qv:rframes) at this stop
  std::vector<std::string> frame_names_;  // and its function's name
  Stop last_stop_;                        // the stop shown last
  std::string resume_;  // the stop prompt command to type once the response is sent
};

const std::map<std::string, Adapter::Handler> &Adapter::handlers() {
  static const std::map<std::string, Handler> table = {
      {"initialize", &Adapter::initialize},
      {"launch", &Adapter::launch},
      {"attach", &Adapter::attach},
      {"setBreakpoints", &Adapter::setBreakpoints},
      {"setFunctionBreakpoints", &Adapter::setFunctionBreakpoints},
      {"setExceptionBreakpoints", &Adapter::setExceptionBreakpoints},
      {"configurationDone", &Adapter::configurationDone},
      {"threads", &Adapter::threads},
      {"stackTrace", &Adapter::stackTrace},
      {"scopes", &Adapter::scopes},
      {"variables", &Adapter::variables},
      {"evaluate", &Adapter::evaluate},
      {"setVariable", &Adapter::setVariable},
      {"continue", &Adapter::continue_},
      {"next", &Adapter::next},
      {"stepIn", &Adapter::stepIn},
      {"stepOut", &Adapter::stepOut},
      {"pause", &Adapter::pause},
      {"exceptionInfo", &Adapter::exceptionInfo},
      {"disconnect", &Adapter::disconnect},
      {"terminate", &Adapter::terminate},
  };
  return table;
}

// ------------------------------------------------------------------ messages

void Adapter::send(json message) {
  std::lock_guard<std::mutex> lock(out_mutex_);
  message["seq"] = seq_++;
  write_message(out_, message.dump(-1, ' ', false, json::error_handler_t::replace));
}

void Adapter::event(const std::string &name, json body) {
  json message = {{"type", "event"}, {"event", name}};
  if (!body.is_null()) message["body"] = std::move(body);
  send(std::move(message));
}

void Adapter::output(const std::string &text, const char *category) {
  if (!text.empty()) event("output", {{"category", category}, {"output", text}});
}

void Adapter::respond(const json &request, bool ok, const std::string &message, json body) {
  json seq = request.is_object() && request.contains("seq") ? request["seq"] : json(0);
  json command = request.is_object() && request.contains("command") ? request["command"] : json("");
  json response = {
      {"type", "response"}, {"request_seq", seq}, {"success", ok}, {"command", command}};
  if (!ok) {
    response["message"] = message;
    body = {{"error", {{"id", 1}, {"format", message}, {"showUser", true}}}};
  }
  if (!body.is_null()) response["body"] = std::move(body);
  send(std::move(response));
}

int Adapter::run() {
  while (!done_) {
    std::string text, error;
    ReadStatus status = read_message(in_, &text, &error);
    if (status == ReadStatus::kEnd) break;
    json request = json::object();
    if (status == ReadStatus::kMalformed) {
      respond(request, false, "malformed message: " + error, nullptr);
      if (std::feof(in_)) break;
      continue;
    }
    request = json::parse(text, nullptr, false);
    if (request.is_discarded() || !request.is_object()) {
      respond(json::object(), false, "malformed message: not a JSON object", nullptr);
      continue;
    }
    if (request.value("type", "") != "request" || !request.contains("command") ||
        !request["command"].is_string()) {
      respond(request.contains("command") && request["command"].is_string()
                  ? request
                  : json{{"seq", request.value("seq", 0)}},
              false, "malformed request: no \"type\": \"request\" with a \"command\"", nullptr);
      continue;
    }
    std::string command = request["command"];
    auto found = handlers().find(command);
    if (found == handlers().end()) {
      respond(request, false, "unknown request: " + command, nullptr);
      continue;
    }
    json arguments = request.contains("arguments") && request["arguments"].is_object()
                         ? request["arguments"]
                         : json::object();
    json body;
    try {
      (this->*(found->second))(arguments, body);
    } catch (const Failure &failure) {
      respond(request, false, failure.message, nullptr);
      if ((command == "launch" || command == "attach") && opening_) {
        // The host it had started has ended: the session with it.
        opening_ = false;
        event("terminated", nullptr);
      }
      continue;
    } catch (const json::exception &e) {
      respond(request, false, std::string(command) + ": bad arguments: " + e.what(), nullptr);
      continue;
    }
    respond(request, true, "", body);
    if (!resume_.empty()) {
      write_host(resume_ + "\n");
      resume_.clear();
    }
    if (command == "launch" || command == "attach") event("initialized", nullptr);
    if (command == "configurationDone" && attached_) {
      // The host's command line is free again: the user runs the program there.
      std::lock_guard<std::mutex> lock(mutex_);
      state_ = State::kRunning;
      write_host(".run\n");
    } else if (command == "configurationDone" && host_) {
      // The program runs: first its load, at the command line, then its command (see
      // at_prompt).
      std::lock_guard<std::mutex> lock(mutex_);
      if (state_ == State::kIdle) {
        state_ = State::kRunning;
        loading_ = true;
        send_top("(qv:rload)");
      }
    }
  }
  end_host();
  return 0;
}

// ------------------------------------------------------------------ the host's output

void Adapter::read_host() {
  char buffer[4096];
  for (;;) {
    std::size_t n = host_->read(buffer, sizeof buffer);
    if (n == 0) break;
    std::lock_guard<std::mutex> lock(mutex_);
    pending_ += qv_platform::system_to_utf8(std::string(buffer, n), &held_);
    std::size_t end;
    while ((end = pending_.find('\n')) != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      take_line(line);
    }
    // What is left is a line not ended yet: the command line's prompt, the stop prompt,
    // or output of the program that goes out as it comes.
    if (pending_ == kPrompt && echoes_.empty()) {
      pending_.clear();
      at_prompt();
    } else if (!pending_.empty() && pending_[0] != '\x01' &&
               std::string(kPrompt).compare(0, pending_.size(), pending_) != 0 &&
               pending_.compare(0, sizeof kPrompt - 1, kPrompt) != 0) {
      if (!launching_) {
        output((newline_held_ ? "\n" : "") + pending_);
        newline_held_ = false;
      } else {
        startup_ += pending_;
      }
      pending_.clear();
    }
  }
  host_ended();
}

void Adapter::take_line(const std::string &line) {
  if (line.compare(0, sizeof kMark - 1, kMark) == 0) {
    newline_held_ = false;  // the line break before a record is the record's
    take_record(line.substr(sizeof kMark - 1));
    return;
  }
  bool after_prompt = prompt_taken_;
  prompt_taken_ = false;
  if (!echoes_.empty() && ((after_prompt && line == echoes_.front()) ||
                           (line.compare(0, sizeof kPrompt - 1, kPrompt) == 0 &&
                            line.substr(sizeof kPrompt - 1) == echoes_.front()))) {
    echoes_.pop_front();
    newline_held_ = false;
    changed_.notify_all();
    return;
  }
  if (!launching_) {
    output((newline_held_ ? "\n" : "") + line);
    newline_held_ = true;
  } else if (line.compare(0, sizeof kListening - 1, kListening) == 0) {
    std::size_t token = line.find(", token ");
    link_port_ = std::atoi(line.c_str() + sizeof kListening - 1);
    if (token != std::string::npos) link_token_ = line.substr(token + 8);
    changed_.notify_all();
  } else {
    startup_ += line + "\n";
  }
}

void Adapter::take_record(const std::string &record) {
  std::vector<std::string> fields = split_tabs(record);
  const std::string &what = fields[0];
  if (what.compare(0, 4, "ask ") == 0) return;
  if (what == "loaded") {
    loaded_ = true;
    return;
  }
  if (what == "stop" && fields.size() >= 4) {
    Stop stop;
    stop.kind = fields[1];
    stop.line = std::atoi(fields[2].c_str());
    stop.text = fields[3];
    state_ = State::kStopped;
    stops_.push_back(stop);
    changed_.notify_all();
    return;
  }
  if (answer_ == nullptr) return;
  if (what == "=" || what == "!") {
    answer_->done = true;
    answer_->told = true;
    answer_->ok = what == "=";
    if (answer_->ok) {
      answer_->type = fields.size() > 1 ? fields[1] : "";
      answer_->value = fields.size() > 2 ? fields[2] : "";
    } else {
      answer_->value = fields.size() > 1 ? fields[1] : "";
    }
    answer_ = nullptr;
    changed_.notify_all();
    return;
  }
  answer_->records.push_back(fields);
}

void Adapter::at_prompt() {
  prompt_taken_ = true;
  if (newline_held_) output("\n");
  newline_held_ = false;
  if (answer_ != nullptr) {
    // The command line came back without an answer: what was typed failed.
    answer_->done = true;
    answer_->ok = false;
    answer_->value = "the host did not answer";
    answer_ = nullptr;
  }
  if (state_ == State::kRunning && loading_ && loaded_ && !command_.empty()) {
    // The program is loaded: its command runs.
    loading_ = false;
    send_top(command_);
  } else if (state_ == State::kRunning) {
    // The program's command is over, or its load failed, or there is no command: the host
    // ends once its input does.
    loading_ = false;
    state_ = State::kEnded;
    host_->close_input();
  } else if (state_ == State::kStarting) {
    state_ = State::kIdle;
  }
  changed_.notify_all();
}

void Adapter::host_ended() {
  int status = host_->wait();
  std::unique_lock<std::mutex> lock(mutex_);
  // What is left unended is the program's last output, unless a prompt: the command
  // line's, or the stop prompt's record (the host ended at a stop).
  if (!pending_.empty() && pending_ != kPrompt && pending_.compare(0, sizeof kMark - 1, kMark) != 0)
    output(pending_);
  pending_.clear();
  bool announced = state_ != State::kStarting && state_ != State::kNone && !opening_;
  state_ = State::kNone;
  if (answer_ != nullptr) {
    answer_->done = true;
    answer_->ok = false;
    answer_->value = "the host ended";
    answer_ = nullptr;
  }
  stopping_ = true;
  changed_.notify_all();
  lock.unlock();
  if (announced) {
    // An attached host goes on running.
    if (!attached_) event("exited", {{"exitCode", status}});
    event("terminated", nullptr);
  }
}

// ------------------------------------------------------------------ questions

bool Adapter::write_host(const std::string &text) {
  std::string native;
  if (!qv_platform::utf8_to_system(text, &native))
    throw Failure{"the text has a character that the host's code page lacks"};
  return host_->write(native);
}

void Adapter::send_top(const std::string &line) {
  write_host(line + "\n");
  echoes_.push_back(line);
}

Answer Adapter::ask(const std::string &text) {
  std::lock_guard<std::mutex> one(ask_mutex_);
  Answer answer;
  std::unique_lock<std::mutex> lock(mutex_);
  if (state_ != State::kIdle && state_ != State::kStopped) {
    answer.done = true;
    answer.value = state_ == State::kRunning ? "the program is running" : "no program runs";
    return answer;
  }
  std::string line = "(qv:rx " + lisp_string(text) + ")";
  write_host(line + "\n");
  answer_ = &answer;
  if (state_ == State::kIdle && !attached_) echoes_.push_back(line);
  if (!changed_.wait_for(lock, kAnswerTime, [&] { return answer.done; })) {
    answer_ = nullptr;
    answer.done = true;
    answer.ok = false;
    answer.value = "the host did not answer in time";
  }
  return answer;
}

Answer Adapter::ask_ok(const std::string &text) {
  Answer answer = ask(text);
  if (!answer.ok) throw Failure{answer.value};
  return answer;
}

void Adapter::go(const char *command, bool after_response) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_ != State::kStopped) throw Failure{"the program is not stopped"};
  references_.clear();
  frame_lines_.clear();
  state_ = State::kRunning;
  if (after_response) {
    resume_ = command;
  } else {
    write_host(std::string(command) + "\n");
  }
}

void Adapter::require_stopped() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_ != State::kStopped) throw Failure{"the program is not stopped"};
}

// ------------------------------------------------------------------ stops

void Adapter::handle_stops() {
  for (;;) {
    Stop stop;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || !stops_.empty(); });
      if (stops_.empty()) return;
      stop = stops_.front();
      stops_.pop_front();
    }
    handle_stop(stop);
  }
}

void Adapter::handle_stop(const Stop &stop) {
  std::lock_guard<std::mutex> breakpoints(breakpoints_mutex_);
  apply_pending();
  bool quiet = false;
  if (stop.kind == "pause") {
    std::lock_guard<std::mutex> lock(mutex_);
    if (user_pauses_ > 0) {
      --user_pauses_;
    } else if (quiet_pauses_ > 0) {
      --quiet_pauses_;
      quiet = true;
    }
  }
  if (quiet) {
    // A stop the adapter asked for, to make the changes above: the editor does not see it,
    // and a step under way goes on.
    go(".on");
    return;
  }
  json hit = json::array();  // the breakpoints that stop here
  if (stop.kind == "breakpoint") {
    bool ours = false;  // a breakpoint of the editor's is on the line, one that reads
    for (LineBreakpoint &b : breakpoints_) {
      if (b.line != stop.line || !b.condition_error.empty()) continue;
      ours = true;
      ++b.hits;
      if (!b.hit_condition.empty() && !hit_matches(b.hit_condition, b.hits)) {
        go(".on");
        return;
      }
      if (!b.log_message.empty()) {
        output(log_text(b.log_message) + "\n", "console");
        go(".on");
        return;
      }
      hit.push_back(b.id);
    }
    bool unreadable = std::any_of(breakpoints_.begin(), breakpoints_.end(), [&](const auto &b) {
      return b.line == stop.line && !b.condition_error.empty();
    });
    if (!ours && unreadable) {
      // Its condition does not read: it never stops.
      go(".on");
      return;
    }
  } else if (stop.kind == "function breakpoint") {
    if (FunctionBreakpoint *f = function_hit(stop)) {
      if (!f->condition.empty() && !condition_holds(f->condition)) {
        go(".on");
        return;
      }
      ++f->hits;
      if (!f->hit_condition.empty() && !hit_matches(f->hit_condition, f->hits)) {
        go(".on");
        return;
      }
      hit.push_back(f->id);
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    last_stop_ = stop;
  }
  json body = {{"reason", stop.kind}, {"threadId", 1}, {"allThreadsStopped", true}};
  if (stop.kind == "exception") {
    body["description"] = "Error: " + stop.text;
    body["text"] = stop.text;
  }
  if (!hit.empty()) body["hitBreakpointIds"] = hit;
  event("stopped", body);
}

// The function breakpoint the program stopped at the entry of: the host names the function
// as the file writes it; when it does not, the only one set, else the function of the
// innermost frame.
FunctionBreakpoint *Adapter::function_hit(const Stop &stop) {
  std::vector<FunctionBreakpoint *> set;
  for (FunctionBreakpoint &f : functions_)
    if (f.condition_error.empty()) set.push_back(&f);
  std::string name = stop.text;
  if (name.empty() && set.size() == 1) return set[0];
  if (name.empty() && !set.empty()) {
    for (const auto &r : ask("(qv:rframes)").records) {
      if (r.size() >= 3 && r[0] == "frame") {
        name = r[1];
        break;
      }
    }
  }
  for (FunctionBreakpoint *f : set)
    if (same_symbol(f->name, name)) return f;
  return nullptr;
}

// Whether a function breakpoint's condition holds where the program stopped. One that fails
// is reported, and stops.
bool Adapter::condition_holds(const std::string &condition) {
  Answer a = ask(condition);
  if (!a.ok) {
    output("the condition " + condition + " failed: " + a.value + "\n", "console");
    return true;
  }
  return a.value != "nil";
}

// Makes in the host, at a stop, the changes asked for while the program ran.
void Adapter::apply_pending() {
  if (breakpoints_pending_) {
    breakpoints_pending_ = false;
    apply_breakpoints(nullptr);
  }
  if (functions_pending_) {
    functions_pending_ = false;
    check_function_conditions();
    Answer answer = ask(functions_text());
    // Their response is sent: those that do not hold are told as changed.
    if (answer.ok)
      for (const json &entry : function_entries(answer))
        if (!entry["verified"].get<bool>())
          event("breakpoint", {{"reason", "changed"}, {"breakpoint", entry}});
  }
  if (on_error_pending_) {
    on_error_pending_ = false;
    ask(on_error_ ? "(qvonerror T)" : "(qvonerror nil)");
  }
}

bool Adapter::running() {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_ == State::kRunning;
}

// A change while the program runs waits for a stop: unless one was asked for already, the
// program is asked to pause, and goes on once the change is made (see handle_stop).
void Adapter::pause_quietly() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_ != State::kRunning || quiet_pauses_ > 0) return;
  Process *to = attached_ ? host_.get() : link_.get();
  if (to != nullptr && to->write("pause\n")) ++quiet_pauses_;
}

// Sets the function breakpoints whose condition reads, if they have one.
std::string Adapter::functions_text() const {
  std::string names = "(list";
  for (const FunctionBreakpoint &f : functions_)
    if (f.condition_error.empty()) names += " " + lisp_string(f.name);
  return "(qv:rfns " + names + "))";
}

// "N" (the Nth hit), "== N", "> N", ">= N", "< N", "<= N", "% N" (every Nth).
bool Adapter::hit_matches(const std::string &condition, int hits) {
  std::size_t i = condition.find_first_not_of(" \t");
  if (i == std::string::npos) return true;
  std::string op;
  while (i < condition.size() && std::string("=<>%!").find(condition[i]) != std::string::npos)
    op += condition[i++];
  int n = std::atoi(condition.c_str() + i);
  if (op.empty() || op == "==" || op == "=") return hits == n;
  if (op == ">") return hits > n;
  if (op == ">=") return hits >= n;
  if (op == "<") return hits < n;
  if (op == "<=") return hits <= n;
  if (op == "%") return n > 0 && hits % n == 0;
  return true;
}

// A log message with each {EXPR} replaced by EXPR's value (a string without its quotes).
std::string Adapter::log_text(const std::string &message) {
  std::string out;
  for (std::size_t i = 0; i < message.size(); ++i) {
    std::size_t close;
    if (message[i] == '{' && (close = message.find('}', i)) != std::string::npos) {
      Answer a = ask(message.substr(i + 1, close - i - 1));
      std::string v = a.value;
      if (a.ok && a.type == "STR" && v.size() >= 2) v = v.substr(1, v.size() - 2);
      out += a.ok ? v : "<error: " + v + ">";
      i = close;
    } else {
      out += message[i];
    }
  }
  return out;
}

// ------------------------------------------------------------------ requests

void Adapter::initialize(const json &arguments, json &body) {
  column_base_ = arguments.value("columnsStartAt1", true) ? 0 : 1;
  body = {{"supportsConfigurationDoneRequest", true},
          {"supportsFunctionBreakpoints", true},
          {"supportsConditionalBreakpoints", true},
          {"supportsHitConditionalBreakpoints", true},
          {"supportsLogPoints", true},
          {"supportsEvaluateForHovers", true},
          {"supportsSetVariable", true},
          {"supportsTerminateRequest", true},
          {"supportsExceptionInfoRequest", true},
          {"exceptionBreakpointFilters",
           json::array({{{"filter", "error"},
                         {"label", "Errors"},
                         {"default", false},
                         {"description", "Stop where an error happens"}}})}};
}

void Adapter::launch(const json &arguments, json &) {
  if (host_) throw Failure{"launch: a program is already being debugged"};
  if (!arguments.contains("program") || !arguments["program"].is_string())
    throw Failure{"launch: give the LISP file to debug as \"program\""};
  std::error_code error;
  fs::path program = fs::absolute(fs::u8path(arguments["program"].get<std::string>()), error);
  if (error || !fs::is_regular_file(program, error))
    throw Failure{"launch: " + arguments["program"].get<std::string>() + ": no such file"};
  program_ = program.u8string();
  std::string native;
  if (!qv_platform::utf8_to_system(program_, &native))
    throw Failure{"launch: " + program_ +
                  ": the console cannot open it: the system's code page lacks a character of "
                  "its name"};
  command_ = arguments.value("command", "");
  for (char &c : command_)
    if (c == '\n' || c == '\r') c = ' ';
  Console console = find_console(arguments);
  const std::string &icad = console.icad;
  std::string dir = arguments.value("cwd", program.parent_path().u8string());
  std::vector<std::string> argv = {icad};
  if (!console.app.empty()) argv.insert(argv.end(), {"--app", console.app});
  host_ = std::make_unique<Process>();
  std::string why;
  state_ = State::kStarting;
  launching_ = true;
  if (!host_->start(argv, dir, &why)) {
    host_.reset();
    state_ = State::kNone;
    throw Failure{"launch: cannot start " + icad + ": " + why};
  }
  opening_ = true;
  reader_ = std::thread([this] { read_host(); });
  stopper_ = std::thread([this] { handle_stops(); });
  std::string lisp = arguments.value("lisp", "qv.lsp");
  auto fail = [&](const std::string &message) {
    std::string said;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      said = startup_;
    }
    end_host();
    while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
    while (!said.empty() && said.front() == '\n') said.erase(0, 1);
    throw Failure{"launch: " + message + (said.empty() ? "" : ":\n" + said)};
  };
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, kAnswerTime, [&] { return state_ != State::kStarting; }) ||
        state_ != State::kIdle) {
      lock.unlock();
      fail("the host " + icad + " did not start");
    }
    startup_.clear();
    send_top("(load " + lisp_string(lisp) + ")");
    if (!changed_.wait_for(lock, kAnswerTime, [&] { return echoes_.empty(); })) {
      lock.unlock();
      fail("the host did not load " + lisp);
    }
  }
  // The file is checked and its work file written; it is loaded once the editor's
  // breakpoints are set (configurationDone), so that they hold in its load too.
  Answer ready = ask("(qv:prepare " + lisp_string(program_) + ")");
  if (!ready.ok || ready.value != "T")
    fail("cannot debug " + program_ + (ready.told && !ready.ok ? ": " + ready.value : ""));
  try {
    open_pause_link();
  } catch (const Failure &failure) {
    fail(failure.message);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (!startup_.empty()) output(startup_);
  startup_.clear();
  launching_ = false;
  opening_ = false;
}

// The console reads nothing while its program runs: the word to pause goes through a link
// of its own (qv:rlisten), on a port the system picks.
void Adapter::open_pause_link() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    send_top("(qv:rlisten)");
    // It listens, or fails and the command line comes back.
    changed_.wait_for(lock, kAnswerTime,
                      [&] { return link_port_ != 0 || (echoes_.empty() && prompt_taken_); });
    if (link_port_ == 0) throw Failure{"the host did not listen for pause"};
  }
  link_ = std::make_unique<Process>();
  std::string why, line;
  if (!link_->connect(link_port_, &why))
    throw Failure{"cannot connect to the host for pause: " + why};
  link_->write(link_token_ + "\n");
  char c;
  while (link_->read(&c, 1) == 1 && c != '\n') line += c;
  if (line != "ok") throw Failure{"the host refused the link for pause"};
  std::unique_lock<std::mutex> lock(mutex_);
  if (!changed_.wait_for(lock, kAnswerTime, [&] { return echoes_.empty(); }))
    throw Failure{"the host did not answer"};
}

// A string as prin1 shows it, without its quotes and escapes.
std::string unquote(const std::string &text) {
  if (text.size() < 2 || text.front() != '"') return text;
  std::string out;
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] == '\\' && i + 2 < text.size()) {
      char c = text[++i];
      out += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    } else {
      out += text[i];
    }
  }
  return out;
}

void Adapter::attach(const json &arguments, json &) {
  if (host_) throw Failure{"attach: a program is already being debugged"};
  int port = arguments.value("port", 7726);
  std::string token = arguments.value("token", "");
  if (token.empty()) throw Failure{"attach: give the token that qvserve printed as \"token\""};
  std::string where = "127.0.0.1:" + std::to_string(port);
  host_ = std::make_unique<Process>();
  std::string why;
  if (!host_->connect(port, &why)) {
    host_.reset();
    throw Failure{"attach: cannot connect to " + where + ": " + why};
  }
  write_host(token + "\n");
  std::string line;
  char c;
  while (host_->read(&c, 1) == 1 && c != '\n') line += c;
  if (line != "ok") {
    host_.reset();
    throw Failure{line == "wrong token" ? "attach: " + where + " refused the token"
                                        : "attach: " + where + " did not answer"};
  }
  attached_ = true;
  state_ = State::kIdle;
  opening_ = true;
  reader_ = std::thread([this] { read_host(); });
  stopper_ = std::thread([this] { handle_stops(); });
  Answer file = ask("qv:file");
  bool named = arguments.contains("program") && arguments["program"].is_string();
  if ((!file.ok || file.type != "STR") && named) {
    // Attached before the host debugs a file: it prepares the editor's program, as qvdebug
    // does, so that the breakpoints set now hold in it; the user's (qvdebug "FILE") then
    // loads it, and its load is debugged.
    Answer ready = ask("(qv:prepare " + lisp_string(arguments["program"].get<std::string>()) + ")");
    if (ready.ok && ready.value == "T") file = ask("qv:file");
  }
  if (!file.ok || file.type != "STR") {
    end_host();
    throw Failure{named ? "attach: the host cannot debug " + arguments["program"].get<std::string>()
                        : "attach: the host debugs no file: (qvdebug \"FILE\") before (qvserve "
                          "nil), or give the program"};
  }
  program_ = unquote(file.value);
  // The host may know the file by a relative path: the editor's own path of it is the one
  // its breakpoints name.
  if (arguments.contains("program") && arguments["program"].is_string()) {
    std::string given = arguments["program"].get<std::string>();
    if (!same_name(fs::u8path(given).filename(), fs::u8path(program_).filename())) {
      std::string debugged = program_;
      end_host();
      throw Failure{"attach: the host debugs " + debugged + ", not " + given};
    }
    program_ = given;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  opening_ = false;
}

// Sets the line breakpoints in the host; verified (when not null) gets, for each, whether
// the line has calls, or the reason it does not hold. Without it (breakpoints set while the
// program ran, their response sent already), those that do not hold are told as changed.
// A breakpoint whose condition does not read never stops: the host does not set its line,
// and should it stop there all the same, the adapter goes on (see handle_stop).
void Adapter::apply_breakpoints(json *verified) {
  std::string lines = "(list", conds = "(list";
  for (const LineBreakpoint &b : breakpoints_) {
    lines += " " + std::to_string(b.line);
    if (!b.condition.empty())
      conds += " (cons " + std::to_string(b.line) + " " + lisp_string(b.condition) + ")";
  }
  Answer answer = ask("(qv:rlines " + lines + ") " + conds + "))");
  if (!answer.ok && verified != nullptr) throw Failure{answer.value};
  for (LineBreakpoint &b : breakpoints_) {
    json entry = {{"id", b.id}, {"line", b.line}, {"verified", false}};
    b.condition_error.clear();
    for (const auto &r : answer.records) {
      if (r.size() >= 3 && r[0] == "line" && std::atoi(r[1].c_str()) == b.line) {
        entry["verified"] = r[2] == "1";
        if (r[2] != "1") entry["message"] = "no call on this line: the program never stops here";
      }
    }
    for (const auto &r : answer.records) {
      if (r.size() >= 3 && r[0] == "cond" && std::atoi(r[1].c_str()) == b.line) {
        b.condition_error = r[2].empty() ? "it does not read" : r[2];
        entry["verified"] = false;
        entry["message"] = condition_message(b.condition, b.condition_error);
      }
    }
    if (verified != nullptr)
      verified->push_back(entry);
    else if (answer.ok && !entry["verified"].get<bool>())
      event("breakpoint", {{"reason", "changed"}, {"breakpoint", entry}});
  }
}

void Adapter::setBreakpoints(const json &arguments, json &body) {
  std::string path = arguments.at("source").value("path", "");
  bool ours = !program_.empty() && !path.empty() && same_file(path, program_);
  json list = json::array();
  const json none = json::array();
  const json &wanted = arguments.contains("breakpoints") ? arguments["breakpoints"] : none;
  if (!ours) {
    for (const json &b : wanted)
      list.push_back({{"verified", false},
                      {"line", b.value("line", 0)},
                      {"message", "only the program launched is debugged"}});
    body = {{"breakpoints", list}};
    return;
  }
  std::lock_guard<std::mutex> breakpoints(breakpoints_mutex_);
  breakpoints_.clear();
  for (const json &b : wanted) {
    LineBreakpoint point;
    point.line = b.at("line").get<int>();
    point.condition = b.value("condition", "");
    point.hit_condition = b.value("hitCondition", "");
    point.log_message = b.value("logMessage", "");
    point.id = next_breakpoint_id_++;
    breakpoints_.push_back(point);
  }
  bool now;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    now = state_ == State::kIdle || state_ == State::kStopped;
  }
  if (now) {
    apply_breakpoints(&list);
  } else {
    // The program runs: they are set at a stop soon.
    breakpoints_pending_ = true;
    pause_quietly();
    for (const LineBreakpoint &b : breakpoints_)
      list.push_back({{"id", b.id}, {"line", b.line}, {"verified", true}});
  }
  body = {{"breakpoints", list}};
}

void Adapter::setFunctionBreakpoints(const json &arguments, json &body) {
  std::lock_guard<std::mutex> breakpoints(breakpoints_mutex_);
  functions_.clear();
  for (const json &b : arguments.at("breakpoints")) {
    FunctionBreakpoint f;
    f.name = b.at("name").get<std::string>();
    f.condition = b.value("condition", "");
    if (f.condition.find_first_not_of(" \t\r\n") == std::string::npos) f.condition.clear();
    f.hit_condition = b.value("hitCondition", "");
    f.id = next_breakpoint_id_++;
    functions_.push_back(f);
  }
  if (running()) {
    // They are set at a stop soon.
    functions_pending_ = true;
    pause_quietly();
    json list = json::array();
    for (const FunctionBreakpoint &f : functions_)
      list.push_back({{"id", f.id}, {"verified", true}});
    body = {{"breakpoints", list}};
    return;
  }
  check_function_conditions();
  body = {{"breakpoints", function_entries(ask_ok(functions_text()))}};
}

// Reads in the host the conditions of the function breakpoints not read yet: one that does
// not read keeps its function from being set.
void Adapter::check_function_conditions() {
  for (FunctionBreakpoint &f : functions_) {
    if (f.checked || f.condition.empty()) continue;
    std::string text = lisp_string(f.condition);
    Answer a = ask("(if (/= (qv:open-parens " + text +
                   ") 0) \"its parentheses do not balance\" (progn (read " + text + ") nil))");
    if (!a.told) continue;  // asked again at the next stop
    f.checked = true;
    if (!a.ok)
      f.condition_error = a.value;
    else if (a.type == "STR")
      f.condition_error = unquote(a.value);
  }
}

// The function breakpoints as the editor sees them, from the records of (qv:rfns ...).
json Adapter::function_entries(const Answer &answer) {
  std::vector<const std::vector<std::string> *> told;
  for (const auto &r : answer.records)
    if (r.size() >= 3 && r[0] == "fn") told.push_back(&r);
  json list = json::array();
  std::size_t next = 0;
  for (const FunctionBreakpoint &f : functions_) {
    json entry = {{"id", f.id}, {"verified", false}};
    if (!f.condition_error.empty()) {
      entry["message"] = condition_message(f.condition, f.condition_error);
    } else if (next < told.size()) {
      const std::vector<std::string> &r = *told[next++];
      entry["verified"] = r[2] == "1";
      if (r[2] != "1") entry["message"] = "the program defines no function " + r[1];
    }
    list.push_back(entry);
  }
  return list;
}

void Adapter::setExceptionBreakpoints(const json &arguments, json &) {
  std::lock_guard<std::mutex> breakpoints(breakpoints_mutex_);
  on_error_ = false;
  for (const json &f : arguments.at("filters"))
    if (f == "error") on_error_ = true;
  if (running()) {
    on_error_pending_ = true;
    pause_quietly();
    return;
  }
  ask_ok(on_error_ ? "(qvonerror T)" : "(qvonerror nil)");
}

void Adapter::configurationDone(const json &, json &) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_ != State::kIdle)
    throw Failure{"configurationDone: no program is launched or attached"};
}

void Adapter::threads(const json &, json &body) {
  body = {{"threads", json::array({{{"id", 1}, {"name", "LISP"}}})}};
}

void Adapter::check_thread(const json &arguments) {
  if (arguments.contains("threadId") && arguments["threadId"] != 1)
    throw Failure{"no thread " + arguments["threadId"].dump() + ": the program's one thread is 1"};
}

void Adapter::read_frames() {
  if (!frame_lines_.empty()) return;
  frame_names_.clear();
  for (const auto &r : ask_ok("(qv:rframes)").records) {
    if (r.size() < 3 || r[0] != "frame") continue;
    frame_names_.push_back(r[1]);
    frame_lines_.push_back(std::atoi(r[2].c_str()));
  }
}

void Adapter::check_frame(int frame_id, const char *request) {
  read_frames();
  if (frame_id < 1 || frame_id > static_cast<int>(frame_lines_.size()))
    throw Failure{std::string(request) + ": no such frame"};
}

std::string Adapter::source_line(int n) {
  if (source_.empty()) {
    std::ifstream in(fs::u8path(program_), std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string held;
    source_ = qv_platform::system_to_utf8(raw, &held);
  }
  std::size_t start = 0;
  for (int i = 1; i < n && start != std::string::npos; ++i) {
    start = source_.find('\n', start);
    if (start != std::string::npos) ++start;
  }
  if (n < 1 || start == std::string::npos) return "";
  std::string line = source_.substr(start, source_.find('\n', start) - start);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Each frame with the column of its call: for a frame that calls another, of that call (the
// next inner frame's function) on its line; for the innermost, of its line's first call.
void Adapter::stackTrace(const json &arguments, json &body) {
  check_thread(arguments);
  require_stopped();
  frame_lines_.clear();
  read_frames();
  json frames = json::array();
  json source = {{"name", fs::u8path(program_).filename().u8string()}, {"path", program_}};
  for (std::size_t i = 0; i < frame_lines_.size(); ++i) {
    int line = frame_lines_[i];
    std::string callee = i > 0 ? frame_names_[i - 1] : "";
    frames.push_back({{"id", static_cast<int>(i + 1)},
                      {"name", frame_names_[i]},
                      {"line", line},
                      {"column", call_column(source_line(line), callee) - column_base_},
                      {"source", source}});
  }
  body = {{"stackFrames", frames}, {"totalFrames", frames.size()}};
}

int Adapter::reference(Reference ref) {
  references_.push_back(std::move(ref));
  return static_cast<int>(references_.size());
}

json Adapter::variable(const std::string &name, const std::string &type, const std::string &value,
                       const std::string &expr) {
  bool list = type == "LIST" && value != "nil";
  return {{"name", name},
          {"value", value},
          {"type", type},
          {"evaluateName", expr},
          {"variablesReference", list ? reference({-1, expr}) : 0}};
}

std::string Adapter::variables_question(int frame) {
  source_line(1);  // the source is read
  // The editor reads the stack before a frame's variables; else it is asked here.
  read_frames();
  const std::vector<int> &lines = frame_lines_;
  // Names that read back as the symbol they are.
  auto names = [&](int line) {
    std::string list = "'(";
    for (const std::string &n : bound_around(source_, line))
      if (n != "." && n.find_first_not_of("0123456789.+-") != std::string::npos &&
          n.find_first_of("|\\`#,") == std::string::npos)
        list += n + " ";
    return list + ")";
  };
  std::string hiding = "(append";
  for (int i = 0; i < frame && i < static_cast<int>(lines.size()); ++i)
    hiding += " " + names(lines[static_cast<std::size_t>(i)]);
  std::string bound = frame < static_cast<int>(lines.size())
                          ? names(lines[static_cast<std::size_t>(frame)])
                          : "nil";
  return "(qv:rvars " + std::to_string(frame) + " " + bound + " " + hiding + "))";
}

void Adapter::scopes(const json &arguments, json &body) {
  require_stopped();
  int frame = arguments.at("frameId").get<int>() - 1;
  check_frame(frame + 1, "scopes");
  body = {{"scopes", json::array({{{"name", "Locals"},
                                   {"presentationHint", "locals"},
                                   {"variablesReference", reference({frame, ""})},
                                   {"expensive", false}}})}};
}

void Adapter::variables(const json &arguments, json &body) {
  require_stopped();
  int id = arguments.at("variablesReference").get<int>();
  if (id < 1 || id > static_cast<int>(references_.size()))
    throw Failure{"variables: no such reference"};
  Reference ref = references_[static_cast<std::size_t>(id - 1)];
  json list = json::array();
  if (ref.frame >= 0) {
    Answer answer = ask_ok(variables_question(ref.frame));
    for (const auto &r : answer.records)
      if (r.size() >= 6 && r[0] == "var") list.push_back(variable(r[2], r[4], r[5], r[3]));
  } else {
    Answer answer = ask_ok("(qv:ritems " + ref.expr + ")");
    for (const auto &r : answer.records) {
      if (r.size() < 4 || r[0] != "item") continue;
      bool index = r[1] != "car" && r[1] != "cdr";
      std::string expr =
          index ? "(nth " + r[1] + " " + ref.expr + ")" : "(" + r[1] + " " + ref.expr + ")";
      list.push_back(variable(index ? "[" + r[1] + "]" : r[1], r[2], r[3], expr));
    }
  }
  body = {{"variables", list}};
}

void Adapter::evaluate(const json &arguments, json &body) {
  std::string expression = arguments.at("expression").get<std::string>();
  if (!attached_ && arguments.value("context", "") == "repl" && running()) {
    // A launched program that runs may be asking for input (getstring, getpoint, ...):
    // what the debug console sends is the line the user types to it. The console shows
    // it after its prompt, in the output.
    for (char &c : expression)
      if (c == '\n' || c == '\r') c = ' ';
    if (!write_host(expression + "\n")) throw Failure{"the program has ended"};
    body = {{"result", ""}, {"variablesReference", 0}};
    return;
  }
  if (arguments.contains("frameId")) {
    bool stopped;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped = state_ == State::kStopped;
    }
    if (stopped) check_frame(arguments["frameId"].get<int>(), "evaluate");
  }
  Answer answer = ask(expression);
  if (!answer.ok) throw Failure{answer.value};
  json v = variable(expression, answer.type, answer.value, expression);
  body = {{"result", answer.value},
          {"type", answer.type},
          {"variablesReference", v["variablesReference"]}};
}

void Adapter::setVariable(const json &arguments, json &body) {
  require_stopped();
  int id = arguments.at("variablesReference").get<int>();
  std::string name = arguments.at("name").get<std::string>();
  std::string value = arguments.at("value").get<std::string>();
  if (id < 1 || id > static_cast<int>(references_.size()) ||
      references_[static_cast<std::size_t>(id - 1)].frame < 0)
    throw Failure{"setVariable: only a frame's variables can be set"};
  int frame = references_[static_cast<std::size_t>(id - 1)].frame;
  Answer vars = ask_ok(variables_question(frame));
  bool settable = false;
  for (const auto &r : vars.records)
    if (r.size() >= 6 && r[0] == "var" && r[2] == name) settable = r[3] == name;
  if (!settable)
    throw Failure{"setVariable: " + name +
                  " is not a variable of this frame that can be set here (a call inside it "
                  "has a variable of the same name)"};
  Answer answer = ask_ok("(setq " + name + " " + value + ")");
  json v = variable(name, answer.type, answer.value, name);
  body = {{"value", answer.value},
          {"type", answer.type},
          {"variablesReference", v["variablesReference"]}};
}

void Adapter::continue_(const json &arguments, json &body) {
  check_thread(arguments);
  go(".go", true);
  body = {{"allThreadsContinued", true}};
}
void Adapter::next(const json &arguments, json &) {
  check_thread(arguments);
  go(".next", true);
}
void Adapter::stepIn(const json &arguments, json &) {
  check_thread(arguments);
  go(".step", true);
}
// The host stops in the caller once the call returns, at the line of the call.
void Adapter::stepOut(const json &arguments, json &) {
  check_thread(arguments);
  go(".out", true);
}

void Adapter::pause(const json &arguments, json &) {
  check_thread(arguments);
  std::lock_guard<std::mutex> lock(mutex_);
  // The program looks for the editor's word at each line it reaches: an attached host's
  // through its link, a launched console's through the link for pause.
  if (state_ == State::kStopped) return;
  if (state_ != State::kRunning) throw Failure{"pause: no program runs"};
  Process *to = attached_ ? host_.get() : link_.get();
  if (to == nullptr || !to->write("pause\n")) throw Failure{"pause: the host cannot be reached"};
  ++user_pauses_;
}

void Adapter::exceptionInfo(const json &arguments, json &body) {
  check_thread(arguments);
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_ != State::kStopped || last_stop_.kind != "exception")
    throw Failure{"exceptionInfo: the program is not stopped at an error"};
  body = {{"exceptionId", "error"},
          {"description", last_stop_.text},
          {"breakMode", "always"},
          {"details", {{"message", last_stop_.text}}}};
}

void Adapter::end_host() {
  if (link_) link_->kill();
  if (host_) host_->kill();
  if (reader_.joinable()) reader_.join();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
  }
  if (stopper_.joinable()) stopper_.join();
  host_.reset();
  link_.reset();
}

void Adapter::disconnect(const json &, json &) {
  end_host();
  done_ = true;
}

void Adapter::terminate(const json &, json &) {
  if (!host_) throw Failure{"terminate: no program runs"};
  end_host();
}

}  // namespace

int run_adapter(std::FILE *in, std::FILE *out) {
  Adapter adapter(in, out);
  return adapter.run();
}

}  // namespace qv::dap
