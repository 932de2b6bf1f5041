// qv dap end to end: a client written here runs `qv dap` as a child process, speaks the
// Debug Adapter Protocol to it through pipes and debugs LISP programs in the console host.
// Every wait has a time limit, and the adapter is killed when a test ends.
//
// With QV_DAP_WINDOWS set to a Windows build folder (scripts/wine-ci.sh sets it), the same
// sessions run qv.exe and the Windows console under Wine, the files named by their Windows
// paths.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "dap/process.h"
#include "tests/corpus_files.h"

namespace {

using json = nlohmann::json;

std::string build_dir() {
  const char *dir = std::getenv("QV_BUILD_DIR");
  return dir != nullptr ? dir : QV_BUILD_DIR_DEFAULT;
}
std::string source_dir() {
  const char *dir = std::getenv("QV_SOURCE_DIR");
  return dir != nullptr ? dir : QV_SOURCE_DIR_DEFAULT;
}
// The Windows build folder whose qv.exe and icad.exe run under Wine, or "".
std::string windows_dir() {
  const char *dir = std::getenv("QV_DAP_WINDOWS");
  return dir != nullptr ? dir : "";
}

// A file's path as the adapter is given it: under Wine, Linux's root is drive Z:.
std::string host_path(const std::string &path) {
  if (windows_dir().empty()) return path;
  std::string out = "Z:";
  for (char c : path) out += c == '/' ? '\\' : c;
  return out;
}

// The launched console's working folder, where qvdebug writes its work file.
// A folder of its own for each console, with its trailing '/': a console writes and deletes
// its scratch files ($work.lsp) where it works, and the tests run side by side.
std::string fresh_dir() {
  std::string pattern = ::testing::TempDir() + "qv_dap.XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const char *made = mkdtemp(name.data());
  return made != nullptr ? std::string(made) + "/" : ::testing::TempDir();
}

// The same, as the console is given it.
std::string work_dir() { return host_path(fresh_dir()); }

std::vector<std::string> adapter_command() {
  if (windows_dir().empty()) return {build_dir() + "/cli/qv", "dap"};
  return {"wine", windows_dir() + "/qv.exe", "dap"};
}

std::string icad() {
  if (windows_dir().empty()) return build_dir() + "/standin/console/icad";
  return host_path(windows_dir() + "/run/icad.exe");
}

std::string tally() { return host_path(source_dir() + "/tests/e2e/debugger/tally.lsp"); }
std::string fails() { return host_path(source_dir() + "/tests/e2e/dap/fails.lsp"); }
std::string spin() { return host_path(source_dir() + "/tests/e2e/dap/spin.lsp"); }
std::string setup() { return host_path(source_dir() + "/tests/e2e/dap/setup.lsp"); }
std::string ask() { return host_path(source_dir() + "/tests/e2e/dap/ask.lsp"); }
std::string steps() { return host_path(source_dir() + "/tests/e2e/dap/steps.lsp"); }
std::string loads() { return host_path(source_dir() + "/tests/e2e/dap/loads.lsp"); }

class Client {
 public:
  Client() {
    std::string why;
    started_ = adapter_.start(adapter_command(), "", &why, false);
    if (started_) reader_ = std::thread([this] { read(); });
  }
  ~Client() {
    adapter_.kill();
    if (reader_.joinable()) reader_.join();
  }
  bool started() const { return started_; }

  void write_raw(const std::string &bytes) { adapter_.write(bytes); }
  int request(const std::string &command, json arguments = nullptr) {
    json m = {{"seq", seq_}, {"type", "request"}, {"command", command}};
    if (!arguments.is_null()) m["arguments"] = arguments;
    std::string body = m.dump();
    write_raw("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    return seq_++;
  }
  // The next message that fits, skipping others (kept for output()); null after 20 s.
  template <class Fits>
  json wait(Fits fits) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      while (!messages_.empty()) {
        json m = messages_.front();
        messages_.pop_front();
        if (m.value("event", "") == "output") output_ += m["body"].value("output", "");
        if (fits(m)) return m;
      }
      if (ended_ || !arrived_.wait_for(lock, std::chrono::seconds(20),
                                       [&] { return !messages_.empty() || ended_; }))
        if (messages_.empty()) return nullptr;
    }
  }
  json response(int seq) {
    return wait([&](const json &m) { return m.value("request_seq", -1) == seq; });
  }
  json call(const std::string &command, json arguments = nullptr) {
    return response(request(command, arguments));
  }
  json event(const std::string &name) {
    return wait([&](const json &m) { return m.value("event", "") == name; });
  }
  std::string output() const { return output_; }
  // The output so far, once it holds text (an output event may come after the response
  // of the request that printed it); what came after 20 s without it.
  std::string output_with(const std::string &text) {
    if (output_.find(text) == std::string::npos)
      wait([&](const json &) { return output_.find(text) != std::string::npos; });
    return output_;
  }
  // All the output, once the adapter has ended.
  std::string output_to_end() {
    wait([](const json &) { return false; });
    return output_;
  }
  int wait_exit() { return adapter_.wait(); }
  void kill() { adapter_.kill(); }

  // initialize, launch and configurationDone, then a moment for the command to get going;
  // whether the launch succeeded.
  bool launch_running(const std::string &program, const std::string &command) {
    if (!launch(program, command).value("success", false)) return false;
    call("configurationDone");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return true;
  }

  // initialize and launch; the launch's response.
  json launch(const std::string &program, const std::string &command) {
    call("initialize", {{"adapterID", "qv"}});
    return call(
        "launch",
        {{"program", program}, {"command", command}, {"icad", icad()}, {"cwd", work_dir()}});
  }

 private:
  void read() {
    std::string data;
    char buffer[4096];
    for (;;) {
      std::size_t n = adapter_.read(buffer, sizeof buffer);
      if (n == 0) break;
      data.append(buffer, n);
      std::size_t head;
      while ((head = data.find("\r\n\r\n")) != std::string::npos) {
        std::size_t length = std::stoul(data.substr(data.find(':') + 1));
        if (data.size() < head + 4 + length) break;
        json m = json::parse(data.substr(head + 4, length));
        data.erase(0, head + 4 + length);
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back(m);
        arrived_.notify_all();
      }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    arrived_.notify_all();
  }

  qv::dap::Process adapter_;
  bool started_ = false;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<json> messages_;
  bool ended_ = false;
  std::string output_;
  int seq_ = 1;
};

std::string message_of(const json &response) {
  return response.is_null() ? "<no response>" : response.value("message", "");
}

// The program stops next for reason, with line at the top of the stack.
void expect_stop(Client &c, const std::string &reason, int line) {
  json stop = c.event("stopped");
  ASSERT_FALSE(stop.is_null());
  EXPECT_EQ(stop["body"]["reason"], reason);
  json r = c.call("stackTrace", {{"threadId", 1}});
  EXPECT_EQ(r["body"]["stackFrames"][0]["line"], line);
}

// The launched program ends with status, and the adapter when the editor disconnects.
void expect_exit(Client &c, int status) {
  json exited = c.event("exited");
  ASSERT_FALSE(exited.is_null());
  EXPECT_EQ(exited["body"]["exitCode"], status);
  EXPECT_TRUE(c.call("disconnect").value("success", false));
  EXPECT_EQ(c.wait_exit(), 0);
}

TEST(DapCore, BadInputGetsErrorResponses) {
  Client c;
  ASSERT_TRUE(c.started());
  c.write_raw("Content-Type: x\r\n\r\n");
  json r = c.wait([](const json &m) { return m.value("type", "") == "response"; });
  EXPECT_EQ(message_of(r), "malformed message: the message's header has no valid Content-Length");
  c.write_raw("Content-Length: 5\r\n\r\nhello");
  r = c.wait([](const json &m) { return m.value("type", "") == "response"; });
  EXPECT_EQ(message_of(r), "malformed message: not a JSON object");
  r = c.call("frobnicate");
  EXPECT_EQ(r.value("success", true), false);
  EXPECT_EQ(message_of(r), "unknown request: frobnicate");
  EXPECT_EQ(r.value("command", ""), "frobnicate");
  r = c.call("stackTrace", {{"threadId", 1}});
  EXPECT_EQ(message_of(r), "the program is not stopped");
  r = c.call("initialize", {{"adapterID", "qv"}});
  ASSERT_TRUE(r.value("success", false));
  EXPECT_TRUE(r["body"]["supportsConditionalBreakpoints"].get<bool>());
  EXPECT_EQ(r["body"]["exceptionBreakpointFilters"][0]["filter"], "error");
  std::string missing = host_path("/no/such/dir/x.lsp");
  r = c.call("launch", {{"program", missing}});
  EXPECT_EQ(message_of(r), "launch: " + missing + ": no such file");
  std::string no_icad = host_path("/no/such/icad");
  r = c.call("launch", {{"program", tally()}, {"icad", no_icad}});
  // The reason is the system's own.
  EXPECT_EQ(message_of(r).rfind("launch: cannot start " + no_icad + ": ", 0), 0u) << message_of(r);
  if (windows_dir().empty()) {
    EXPECT_EQ(message_of(r), "launch: cannot start /no/such/icad: No such file or directory");
  }
  r = c.call("disconnect");
  EXPECT_TRUE(r.value("success", false));
  EXPECT_EQ(c.wait_exit(), 0);
}

TEST(DapSession, BreakpointStackVariablesStepsAndExit) {
  Client c;
  ASSERT_TRUE(c.started());
  json r = c.launch(tally(), "tally");
  ASSERT_TRUE(r.value("success", false)) << message_of(r);
  ASSERT_FALSE(c.event("initialized").is_null());
  r = c.call("setBreakpoints",
             {{"source", {{"path", tally()}}}, {"breakpoints", {{{"line", 4}}, {{"line", 8}}}}});
  EXPECT_EQ(r["body"]["breakpoints"][0]["verified"], true);
  EXPECT_EQ(r["body"]["breakpoints"][1]["verified"], false);
  c.call("configurationDone");
  json stop = c.event("stopped");
  ASSERT_FALSE(stop.is_null());
  EXPECT_EQ(stop["body"]["reason"], "breakpoint");
  r = c.call("exceptionInfo", {{"threadId", 1}});
  EXPECT_EQ(message_of(r), "exceptionInfo: the program is not stopped at an error");

  r = c.call("stackTrace", {{"threadId", 1}});
  json frames = r["body"]["stackFrames"];
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0]["name"], "TALLY");
  EXPECT_EQ(frames[0]["line"], 4);
  EXPECT_EQ(frames[0]["column"], 5);  // the line's first call: (if
  EXPECT_EQ(frames[0]["source"]["path"], tally());
  EXPECT_EQ(frames[1]["name"], "C:TALLY");
  EXPECT_EQ(frames[1]["line"], 20);
  EXPECT_EQ(frames[1]["column"], 17);  // the call it makes: (tally, not (show-tally

  r = c.call("scopes", {{"frameId", 1}});
  r = c.call("variables", {{"variablesReference", r["body"]["scopes"][0]["variablesReference"]}});
  json vars = r["body"]["variables"];
  ASSERT_EQ(vars.size(), 4u);
  EXPECT_EQ(vars[0]["name"], "sizes");
  EXPECT_EQ(vars[0]["value"], "(600 900 600)");
  EXPECT_EQ(vars[1]["name"], "counts");
  EXPECT_EQ(vars[1]["value"], "nil");
  EXPECT_EQ(vars[3]["name"], "s");  // the variable of the loop around line 4
  EXPECT_EQ(vars[3]["value"], "600");
  r = c.call("variables", {{"variablesReference", vars[0]["variablesReference"]}});
  ASSERT_EQ(r["body"]["variables"].size(), 3u);
  EXPECT_EQ(r["body"]["variables"][1]["name"], "[1]");
  EXPECT_EQ(r["body"]["variables"][1]["value"], "900");

  r = c.call("evaluate", {{"expression", "(+ s 1)"}, {"context", "repl"}});
  EXPECT_EQ(r["body"]["result"], "601");
  r = c.call("evaluate", {{"expression", "(/ 1 0)"}, {"context", "watch"}});
  EXPECT_EQ(message_of(r), "divide by zero");
  // The loop's variable is set for this pass: the first 600 counts as 900.
  r = c.call("setVariable", {{"variablesReference", 1}, {"name", "s"}, {"value", "900"}});
  EXPECT_EQ(r["body"]["value"], "900");
  // c:tally's sizes is tally's parameter now: it cannot be set from c:tally's frame.
  r = c.call("scopes", {{"frameId", 2}});
  r = c.call("setVariable", {{"variablesReference", r["body"]["scopes"][0]["variablesReference"]},
                             {"name", "sizes"},
                             {"value", "nil"}});
  EXPECT_EQ(message_of(r),
            "setVariable: sizes is not a variable of this frame that can be set here (a call "
            "inside it has a variable of the same name)");

  // Off the breakpoint: next stays in tally, step in enters show-tally, out returns.
  c.call("setBreakpoints", {{"source", {{"path", tally()}}}, {"breakpoints", json::array()}});
  c.call("next", {{"threadId", 1}});
  stop = c.event("stopped");
  EXPECT_EQ(stop["body"]["reason"], "step");
  r = c.call("stackTrace", {{"threadId", 1}});
  EXPECT_EQ(r["body"]["stackFrames"][0]["line"], 6);
  c.call("continue", {{"threadId", 1}});
  json exited = c.event("exited");
  ASSERT_FALSE(exited.is_null());
  EXPECT_EQ(exited["body"]["exitCode"], 0);
  EXPECT_FALSE(c.event("terminated").is_null());
  EXPECT_EQ(c.output(), "900 x 2\n600 x 1\n");
  c.call("disconnect");
  EXPECT_EQ(c.wait_exit(), 0);
}

TEST(DapSession, StepInAndOutThroughTheCalls) {
  Client c;
  ASSERT_TRUE(c.started());
  ASSERT_TRUE(c.launch(tally(), "tally").value("success", false));
  c.call("setFunctionBreakpoints", {{"breakpoints", {{{"name", "show-tally"}}}}});
  // Before the command runs, the console evaluates too, and what it prints is output.
  json early = c.call("evaluate", {{"expression", "(progn (princ \"early\") 1)"}});
  EXPECT_EQ(early["body"]["result"], "1");
  EXPECT_EQ(c.output_with("early"), "early");
  c.call("configurationDone");
  json stop = c.event("stopped");
  EXPECT_EQ(stop["body"]["reason"], "function breakpoint");
  json r = c.call("stackTrace", {{"threadId", 1}});
  EXPECT_EQ(r["body"]["stackFrames"][0]["name"], "SHOW-TALLY");
  EXPECT_EQ(r["body"]["stackFrames"][0]["line"], 10);
  c.call("stepIn", {{"threadId", 1}});
  stop = c.event("stopped");
  EXPECT_EQ(stop["body"]["reason"], "step");
  r = c.call("stackTrace", {{"threadId", 1}});
  EXPECT_EQ(r["body"]["stackFrames"][0]["line"], 11);
  // Out of show-tally: the caller, right after the call returned, at the line of the call.
  c.call("stepOut", {{"threadId", 1}});
  stop = c.event("stopped");
  EXPECT_EQ(stop["body"]["reason"], "step");
  r = c.call("stackTrace", {{"threadId", 1}});
  EXPECT_EQ(r["body"]["stackFrames"][0]["name"], "C:TALLY");
  EXPECT_EQ(r["body"]["stackFrames"][0]["line"], 20);
  c.call("continue", {{"threadId", 1}});
  json exited = c.event("exited");
  ASSERT_FALSE(exited.is_null());
  EXPECT_EQ(exited["body"]["exitCode"], 0);
}

// Out of a function, the program stops in its caller once the call has returned, at the
// line of the call, before the caller goes on.
TEST(DapSession, StepOutStopsAtTheLineOfTheCallInTheCaller) {
  Client c;
  ASSERT_TRUE(c.started());
  ASSERT_TRUE(c.launch(steps(), "steps").value("success", false));
  c.call("setBreakpoints", {{"source", {{"path", steps()}}}, {"breakpoints", {{{"line", 5}}}}});
  c.call("configurationDone");
  expect_stop(c, "breakpoint", 5);
  c.call("setBreakpoints", {{"source", {{"path", steps()}}}, {"breakpoints", json::array()}});
  c.call("stepOut", {{"threadId", 1}});
  expect_stop(c, "step", 10);
  json r = c.call("stackTrace", {{"threadId", 1}});
  ASSERT_EQ(r["body"]["stackFrames"].size(), 1u);
  EXPECT_EQ(r["body"]["stackFrames"][0]["name"], "C:STEPS");
  EXPECT_EQ(c.output(), "");  // the caller has not gone on
  c.call("continue", {{"threadId", 1}});
  expect_exit(c, 0);
  EXPECT_EQ(c.output(), "total 6 of 3\n");
}

TEST(DapSession, ConditionHitCountAndLogMessage) {
  struct Case {
    json breakpoint;
    std::string s_at_stop;  // the value of s at the first stop; "" for no stop
    std::string log;        // what the log message printed
  } cases[] = {
      {{{"line", 4}, {"condition", "(= s 900)"}}, "900", ""},
      {{{"line", 4}, {"hitCondition", "3"}}, "600", ""},
      {{{"line", 4}, {"hitCondition", ">= 2"}}, "900", ""},
      {{{"line", 4}, {"condition", "(> s 1000)"}}, "", ""},
      {{{"line", 4}, {"logMessage", "s is {s}"}}, "", "s is 600\ns is 900\ns is 600\n"},
  };
  for (const Case &k : cases) {
    Client c;
    ASSERT_TRUE(c.started());
    ASSERT_TRUE(c.launch(tally(), "tally").value("success", false));
    c.call("setBreakpoints",
           {{"source", {{"path", tally()}}}, {"breakpoints", json::array({k.breakpoint})}});
    c.call("configurationDone");
    json first = c.wait([](const json &m) {
      return m.value("event", "") == "stopped" || m.value("event", "") == "exited";
    });
    ASSERT_FALSE(first.is_null()) << k.breakpoint;
    if (k.s_at_stop.empty()) {
      EXPECT_EQ(first["event"], "exited") << k.breakpoint;
    } else {
      ASSERT_EQ(first["event"], "stopped") << k.breakpoint;
      json r = c.call("evaluate", {{"expression", "s"}});
      EXPECT_EQ(r["body"]["result"], k.s_at_stop) << k.breakpoint;
      // Ended at the stop: the program printed nothing, nor does the stop prompt show.
      c.call("disconnect");
      EXPECT_EQ(c.output_to_end(), "") << k.breakpoint;
    }
    if (!k.log.empty()) {
      EXPECT_EQ(c.output(), k.log + "600 x 2\n900 x 1\n");
    }
  }
}

// A breakpoint whose condition does not read says why, and never stops.
TEST(DapSession, AConditionThatDoesNotReadNeverStops) {
  for (const char *condition : {"(> s", ")"}) {
    SCOPED_TRACE(condition);
    Client c;
    ASSERT_TRUE(c.started());
    ASSERT_TRUE(c.launch(tally(), "tally").value("success", false));
    json r = c.call("setBreakpoints", {{"source", {{"path", tally()}}},
                                       {"breakpoints", {{{"line", 4}, {"condition", condition}}}}});
    json b = r["body"]["breakpoints"][0];
    EXPECT_EQ(b["verified"], false);
    EXPECT_EQ(b.value("message", ""), std::string("the condition ") + condition +
                                          " does not read (its parentheses do not balance): "
                                          "this breakpoint never stops");
    c.call("configurationDone");
    json first = c.wait([](const json &m) {
      return m.value("event", "") == "stopped" || m.value("event", "") == "exited";
    });
    ASSERT_FALSE(first.is_null());
    EXPECT_EQ(first["event"], "exited");
    EXPECT_EQ(c.output(), "600 x 2\n900 x 1\n");
  }
}

// A function breakpoint's condition is evaluated where the program stopped, and its hits
// counted: share is called with n 4, 2, then 0, which fails.
TEST(DapSession, FunctionBreakpointConditionAndHitCount) {
  struct Case {
    json breakpoint;
    std::string n_at_stop;  // the value of n at the first stop; "" for none
  } cases[] = {
      {{{"name", "share"}, {"condition", "(= n 2)"}}, "2"},
      {{{"name", "SHARE"}, {"hitCondition", "2"}}, "2"},
      {{{"name", "share"}, {"condition", "(< n 4)"}, {"hitCondition", "2"}}, "0"},
      {{{"name", "share"}, {"hitCondition", ">= 3"}}, "0"},
      {{{"name", "share"}, {"condition", "(> n 10)"}}, ""},
      {{{"name", "share"}, {"condition", "(> n"}}, ""},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.breakpoint.dump());
    Client c;
    ASSERT_TRUE(c.started());
    ASSERT_TRUE(c.launch(fails(), "shares").value("success", false));
    json r = c.call("setFunctionBreakpoints", {{"breakpoints", json::array({k.breakpoint})}});
    json b = r["body"]["breakpoints"][0];
    bool reads = k.breakpoint.value("condition", "") != "(> n";
    EXPECT_EQ(b["verified"], reads);
    if (!reads) {
      EXPECT_EQ(b.value("message", ""),
                "the condition (> n does not read (its parentheses do not balance): this "
                "breakpoint never stops");
    }
    c.call("configurationDone");
    json first = c.wait([](const json &m) {
      return m.value("event", "") == "stopped" || m.value("event", "") == "exited";
    });
    ASSERT_FALSE(first.is_null());
    if (k.n_at_stop.empty()) {
      EXPECT_EQ(first["event"], "exited");
      EXPECT_EQ(first["body"]["exitCode"], 1);  // the division by zero
      continue;
    }
    ASSERT_EQ(first["event"], "stopped");
    EXPECT_EQ(first["body"]["reason"], "function breakpoint");
    EXPECT_EQ(first["body"]["hitBreakpointIds"], json::array({b["id"]}));
    r = c.call("evaluate", {{"expression", "n"}});
    EXPECT_EQ(r["body"]["result"], k.n_at_stop);
    c.call("disconnect");
    EXPECT_EQ(c.wait_exit(), 0);
  }
}

// A stop at a breakpoint names it, among others of each kind; a step's stop names none.
TEST(DapSession, StopsNameTheirBreakpoints) {
  Client c;
  ASSERT_TRUE(c.started());
  ASSERT_TRUE(c.launch(tally(), "tally").value("success", false));
  json r = c.call("setBreakpoints",
                  {{"source", {{"path", tally()}}},
                   {"breakpoints", {{{"line", 11}}, {{"line", 4}, {"hitCondition", "1"}}}}});
  json line11 = r["body"]["breakpoints"][0]["id"], line4 = r["body"]["breakpoints"][1]["id"];
  r = c.call("setFunctionBreakpoints",
             {{"breakpoints", {{{"name", "show-tally"}}, {{"name", "Tally"}}}}});
  json show = r["body"]["breakpoints"][0]["id"], tallied = r["body"]["breakpoints"][1]["id"];
  EXPECT_NE(show, tallied);
  EXPECT_NE(show, line4);
  c.call("configurationDone");
  struct Stop {
    std::string reason;
    json id;
  } stops[] = {{"function breakpoint", tallied},
               {"breakpoint", line4},
               {"function breakpoint", show},
               {"breakpoint", line11}};
  for (const Stop &k : stops) {
    json stop = c.event("stopped");
    ASSERT_FALSE(stop.is_null());
    EXPECT_EQ(stop["body"]["reason"], k.reason);
    EXPECT_EQ(stop["body"]["hitBreakpointIds"], json::array({k.id}));
    if (k.id != line11) c.call("continue", {{"threadId", 1}});
  }
  c.call("setBreakpoints", {{"source", {{"path", tally()}}}, {"breakpoints", json::array()}});
  c.call("next", {{"threadId", 1}});
  json stop = c.event("stopped");
  ASSERT_FALSE(stop.is_null());
  EXPECT_EQ(stop["body"]["reason"], "step");
  EXPECT_FALSE(stop["body"].contains("hitBreakpointIds"));
  c.call("disconnect");
  EXPECT_EQ(c.wait_exit(), 0);
}

// An editor that counts columns from 0 gets them so.
TEST(DapSession, ColumnsFromZeroWhenTheEditorCountsSo) {
  Client c;
  ASSERT_TRUE(c.started());
  c.call("initialize", {{"adapterID", "qv"}, {"columnsStartAt1", false}});
  json r =
      c.call("launch",
             {{"program", tally()}, {"command", "tally"}, {"icad", icad()}, {"cwd", work_dir()}});
  ASSERT_TRUE(r.value("success", false)) << message_of(r);
  c.call("setBreakpoints", {{"source", {{"path", tally()}}}, {"breakpoints", {{{"line", 4}}}}});
  c.call("configurationDone");
  ASSERT_FALSE(c.event("stopped").is_null());
  r = c.call("stackTrace", {{"threadId", 1}});
  EXPECT_EQ(r["body"]["stackFrames"][0]["column"], 4);
  EXPECT_EQ(r["body"]["stackFrames"][1]["column"], 16);
  c.call("disconnect");
  EXPECT_EQ(c.wait_exit(), 0);
}

// Requests that name a thread or a frame the program does not have fail, and change nothing.
TEST(DapSession, UnknownThreadsAndFramesFail) {
  Client c;
  ASSERT_TRUE(c.started());
  ASSERT_TRUE(c.launch(tally(), "tally").value("success", false));
  c.call("setBreakpoints", {{"source", {{"path", tally()}}}, {"breakpoints", {{{"line", 4}}}}});
  c.call("configurationDone");
  expect_stop(c, "breakpoint", 4);
  std::pair<std::string, json> requests[] = {
      {"stackTrace", {{"threadId", 2}}},    {"continue", {{"threadId", 7}}},
      {"next", {{"threadId", 2}}},          {"stepIn", {{"threadId", 0}}},
      {"stepOut", {{"threadId", 2}}},       {"pause", {{"threadId", 2}}},
      {"exceptionInfo", {{"threadId", 2}}}, {"scopes", {{"frameId", 3}}},
      {"scopes", {{"frameId", 0}}},         {"evaluate", {{"expression", "s"}, {"frameId", 9}}},
  };
  for (const auto &[command, arguments] : requests) {
    json r = c.call(command, arguments);
    EXPECT_EQ(r.value("success", true), false) << command << " " << arguments;
    EXPECT_NE(message_of(r), "") << command << " " << arguments;
  }
  json r = c.call("stackTrace", {{"threadId", 1}});
  EXPECT_EQ(r["body"]["stackFrames"][0]["line"], 4);  // still stopped there
  r = c.call("scopes", {{"frameId", 2}});
  EXPECT_TRUE(r.value("success", false)) << message_of(r);
  c.call("setBreakpoints", {{"source", {{"path", tally()}}}, {"breakpoints", json::array()}});
  c.call("continue", {{"threadId", 1}});
  expect_exit(c, 0);
}

// A step out of the loop meets the breakpoint on the loop's line: a breakpoint that stops
// cuts the step short, as a breakpoint; one the editor is not to see (a log message, a hit
// count not reached) lets the step go on to its end.
TEST(DapSession, AStepMeetsABreakpoint) {
  struct Case {
    json breakpoint;     // set on line 5 at the first stop there, before the step out
    std::string reason;  // of the stop that ends the step out
    int line;            // where
    std::string log;     // what the log message printed
  } cases[] = {
      {{{"line", 5}}, "breakpoint", 5, ""},
      {{{"line", 5}, {"logMessage", "x is {x}"}}, "step", 10, "x is 2\nx is 3\n"},
      {{{"line", 5}, {"hitCondition", "2"}}, "breakpoint", 5, ""},
      {{{"line", 5}, {"hitCondition", "5"}}, "step", 10, ""},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.breakpoint.dump());
    Client c;
    ASSERT_TRUE(c.started());
    ASSERT_TRUE(c.launch(steps(), "steps").value("success", false));
    c.call("setBreakpoints", {{"source", {{"path", steps()}}}, {"breakpoints", {{{"line", 5}}}}});
    c.call("configurationDone");
    expect_stop(c, "breakpoint", 5);
    c.call("setBreakpoints",
           {{"source", {{"path", steps()}}}, {"breakpoints", json::array({k.breakpoint})}});
    c.call("stepOut", {{"threadId", 1}});
    expect_stop(c, k.reason, k.line);
    EXPECT_EQ(c.output(), k.log);
    c.call("setBreakpoints", {{"source", {{"path", steps()}}}, {"breakpoints", json::array()}});
    c.call("continue", {{"threadId", 1}});
    expect_exit(c, 0);
    EXPECT_EQ(c.output(), k.log + "total 6 of 3\n");
  }
}

// The editor names the program's file as it likes: any path to it holds breakpoints (on
// Windows, also one in another case, with / for a backslash), another file's path none.
TEST(DapSession, BreakpointsNameTheProgramAnyWay) {
  std::string dir = source_dir() + "/tests/e2e/dap/";
  std::vector<std::pair<std::string, bool>> paths = {
      {host_path(dir + "../dap/./steps.lsp"), true},
      {fails(), false},
      {host_path(dir + "steps.lsp.not"), false},
  };
  if (!windows_dir().empty()) {
    std::string other = "z:" + dir + "STEPS.LSP";
    paths.push_back({other, true});
  }
  for (const auto &[path, holds] : paths) {
    SCOPED_TRACE(path);
    Client c;
    ASSERT_TRUE(c.started());
    ASSERT_TRUE(c.launch(steps(), "steps").value("success", false));
    json r =
        c.call("setBreakpoints", {{"source", {{"path", path}}}, {"breakpoints", {{{"line", 3}}}}});
    EXPECT_EQ(r["body"]["breakpoints"][0]["verified"], holds);
    if (!holds) {
      EXPECT_EQ(r["body"]["breakpoints"][0]["message"], "only the program launched is debugged");
    }
    c.call("configurationDone");
    if (holds) {
      expect_stop(c, "breakpoint", 3);
      c.call("continue", {{"threadId", 1}});
    }
    expect_exit(c, 0);
  }
}

// A program in a folder and file whose names are not ASCII, with text that is not either:
// the editor speaks UTF-8, and on Windows the console's file names and text are in the
// system's code page (here Windows-1252), so its "\xe4" is the editor's "ä".
TEST(DapSession, NamesAndTextBeyondAscii) {
  const bool windows = !windows_dir().empty();
  std::string dir = fresh_dir() + "J\xc3\xbcrgen";
  std::filesystem::create_directories(dir);
  std::string file = dir + "/\xc3\xa9tapes.lsp";
  std::ofstream(file, std::ios::binary)
      << "(defun c:lat (/ s)\r\n  (setq s \"L" << (windows ? "\xe4" : "\xc3\xa4")
      << "nge\")\r\n  (princ s)\r\n  (princ))\r\n";
  std::string program = host_path(file);
  Client c;
  ASSERT_TRUE(c.started());
  json r = c.launch(program, "lat");
  ASSERT_TRUE(r.value("success", false)) << message_of(r);
  r = c.call("setBreakpoints", {{"source", {{"path", program}}}, {"breakpoints", {{{"line", 3}}}}});
  EXPECT_EQ(r["body"]["breakpoints"][0]["verified"], true);
  c.call("configurationDone");
  expect_stop(c, "breakpoint", 3);
  r = c.call("stackTrace", {{"threadId", 1}});
  EXPECT_EQ(r["body"]["stackFrames"][0]["source"]["name"], "\xc3\xa9tapes.lsp");
  r = c.call("evaluate", {{"expression", "(strcat s \"-\xc3\xa9t\xc3\xa9\")"}});
  EXPECT_EQ(r["body"]["result"], "\"L\xc3\xa4nge-\xc3\xa9t\xc3\xa9\"");
  r = c.call("evaluate", {{"expression", "\"\xe2\x86\x92\""}});  // an arrow
  if (windows) {
    EXPECT_EQ(message_of(r), "the text has a character that the host's code page lacks");
  } else {
    EXPECT_EQ(r["body"]["result"], "\"\xe2\x86\x92\"");
  }
  c.call("continue", {{"threadId", 1}});
  expect_exit(c, 0);
  EXPECT_EQ(c.output(), "L\xc3\xa4nge\n");
}

TEST(DapSession, BreakOnErrorShowsItsText) {
  Client c;
  ASSERT_TRUE(c.started());
  ASSERT_TRUE(c.launch(fails(), "shares").value("success", false));
  c.call("setExceptionBreakpoints", {{"filters", {"error"}}});
  c.call("configurationDone");
  json stop = c.event("stopped");
  ASSERT_FALSE(stop.is_null());
  EXPECT_EQ(stop["body"]["reason"], "exception");
  EXPECT_EQ(stop["body"]["text"], "divide by zero");
  json r = c.call("exceptionInfo", {{"threadId", 1}});
  EXPECT_EQ(r["body"]["exceptionId"], "error");
  EXPECT_EQ(r["body"]["description"], "divide by zero");
  EXPECT_EQ(r["body"]["breakMode"], "always");
  r = c.call("evaluate", {{"expression", "n"}});
  EXPECT_EQ(r["body"]["result"], "0");
  r = c.call("stackTrace", {{"threadId", 1}});
  EXPECT_EQ(r["body"]["stackFrames"][0]["name"], "SHARE");
  EXPECT_EQ(r["body"]["stackFrames"][0]["line"], 3);
  c.call("continue", {{"threadId", 1}});
  json exited = c.event("exited");
  ASSERT_FALSE(exited.is_null());
  EXPECT_EQ(exited["body"]["exitCode"], 1);
  EXPECT_NE(c.output().find("; error: divide by zero"), std::string::npos) << c.output();
}

// The program is loaded once the breakpoints are set: a breakpoint in its top-level code
// stops the load, and an error in the load ends the program as in the console, with the
// error's line, and without its command.
TEST(DapSession, TheLoadRunsWithTheBreakpoints) {
  Client c;
  ASSERT_TRUE(c.started());
  ASSERT_TRUE(c.launch(setup(), "after").value("success", false));
  json r =
      c.call("setBreakpoints", {{"source", {{"path", setup()}}}, {"breakpoints", {{{"line", 3}}}}});
  EXPECT_EQ(r["body"]["breakpoints"][0]["verified"], true);
  c.call("configurationDone");
  expect_stop(c, "breakpoint", 3);
  r = c.call("evaluate", {{"expression", "(list sizes total)"}});
  EXPECT_EQ(r["body"]["result"], "((600 900) nil)");
  c.call("continue", {{"threadId", 1}});
  expect_exit(c, 1);
  std::string out = c.output();
  EXPECT_NE(out.find("; error: no function definition: READ-TABLE"), std::string::npos) << out;
  EXPECT_NE(out.find("setup.lsp:4: (read-table \"sizes.csv\")"), std::string::npos) << out;
  EXPECT_EQ(out.find("the command ran"), std::string::npos) << out;
}

// Code that runs while the file loads is debugged as a command is: launched without a
// command, an error there stops with the calls running, the load outermost, and the
// variables of the function that failed.
TEST(DapSession, TheLoadBreaksOnErrorWithItsFrames) {
  Client c;
  ASSERT_TRUE(c.started());
  ASSERT_TRUE(c.launch(loads(), "").value("success", false));
  c.call("setExceptionBreakpoints", {{"filters", {"error"}}});
  c.call("configurationDone");
  expect_stop(c, "exception", 3);
  json r = c.call("stackTrace", {{"threadId", 1}});
  json frames = r["body"]["stackFrames"];
  ASSERT_EQ(frames.size(), 2u) << r;
  EXPECT_EQ(frames[0]["name"], "SHARE");
  EXPECT_EQ(frames[1]["line"], 8);  // the load, at the line of the call
  EXPECT_EQ(frames[1]["source"]["path"], loads());
  r = c.call("scopes", {{"frameId", frames[0]["id"]}});
  int ref = r["body"]["scopes"][0]["variablesReference"];
  r = c.call("variables", {{"variablesReference", ref}});
  std::map<std::string, std::string> vars;
  for (const json &v : r["body"]["variables"]) vars[v["name"]] = v["value"];
  EXPECT_EQ(vars["total"], "100") << r;
  EXPECT_EQ(vars["n"], "0") << r;
  EXPECT_EQ(vars["part"], "nil") << r;
  r = c.call("setVariable", {{"variablesReference", ref}, {"name", "n"}, {"value", "5"}});
  EXPECT_TRUE(r.value("success", false)) << message_of(r);
  r = c.call("evaluate", {{"expression", "(/ total n)"}, {"frameId", frames[0]["id"]}});
  EXPECT_EQ(r["body"]["result"], "20");
  c.call("continue", {{"threadId", 1}});
  expect_exit(c, 1);
  EXPECT_NE(c.output().find("; error: divide by zero"), std::string::npos) << c.output();
}

// Breakpoints of every kind, and steps, in the code that runs while the file loads.
TEST(DapSession, TheLoadStopsAndSteps) {
  Client c;
  ASSERT_TRUE(c.started());
  ASSERT_TRUE(c.launch(loads(), "").value("success", false));
  c.call("setBreakpoints", {{"source", {{"path", loads()}}}, {"breakpoints", {{{"line", 8}}}}});
  c.call("setFunctionBreakpoints",
         {{"breakpoints", {{{"name", "share"}, {"condition", "(= n 0)"}}}}});
  c.call("configurationDone");
  expect_stop(c, "breakpoint", 8);
  json r = c.call("evaluate", {{"expression", "n"}});
  EXPECT_EQ(r["body"]["result"], "4");
  c.call("stepIn", {{"threadId", 1}});
  expect_stop(c, "step", 3);
  c.call("stepOut", {{"threadId", 1}});
  expect_stop(c, "step", 8);
  r = c.call("stackTrace", {{"threadId", 1}});
  EXPECT_EQ(r["body"]["stackFrames"].size(), 1u) << r;
  c.call("setBreakpoints", {{"source", {{"path", loads()}}}, {"breakpoints", json::array()}});
  c.call("continue", {{"threadId", 1}});
  // The function breakpoint holds for n 0 only: the second pass.
  json stop = c.event("stopped");
  ASSERT_FALSE(stop.is_null());
  EXPECT_EQ(stop["body"]["reason"], "function breakpoint");
  r = c.call("evaluate", {{"expression", "n"}});
  EXPECT_EQ(r["body"]["result"], "0");
  r = c.call("evaluate", {{"expression", "shares"}});
  EXPECT_EQ(r["body"]["result"], "(25)");
  c.call("disconnect");
  EXPECT_EQ(c.wait_exit(), 0);
}

// A launched program that asks for input gets what the debug console sends while it runs;
// watches and hovers are no input.
TEST(DapSession, TheDebugConsoleAnswersTheProgram) {
  Client c;
  ASSERT_TRUE(c.started());
  ASSERT_TRUE(c.launch(ask(), "greet").value("success", false));
  c.call("configurationDone");
  ASSERT_NE(c.output_with("Your name: ").find("Your name: "), std::string::npos) << c.output();
  json r = c.call("evaluate", {{"expression", "name"}, {"context", "watch"}});
  EXPECT_EQ(message_of(r), "the program is running");
  r = c.call("evaluate", {{"expression", "Ada"}, {"context", "repl"}});
  EXPECT_TRUE(r.value("success", false)) << message_of(r);
  expect_exit(c, 0);
  EXPECT_NE(c.output().find("Your name: Ada\nHello Ada"), std::string::npos) << c.output();
}

// Every real program of the shared corpus launches and ends: a file that does not balance
// is refused with the check's diagnostics; the others load, and end with status 0, or 1
// with the load's error in the output.
TEST(DapCorpus, EveryRealProgramLaunchesAndEnds) {
  if (!windows_dir().empty()) GTEST_SKIP() << "the corpus is launched on Linux only";
  std::vector<std::filesystem::path> files = qv_test::corpus_files();
  if (files.empty()) GTEST_SKIP() << "no corpus at " << qv_test::corpus_dir();
  int ended_well = 0;
  for (const auto &file : files) {
    SCOPED_TRACE(file.string());
    Client c;
    ASSERT_TRUE(c.started());
    json r = c.launch(file.string(), "");
    if (!r.value("success", false)) {
      std::string why = message_of(r);
      EXPECT_EQ(why.rfind("launch: cannot debug " + file.string() + ":\n", 0), 0u) << why;
      EXPECT_NE(why.find(": error: "), std::string::npos) << why;
      continue;
    }
    c.call("configurationDone");
    json exited = c.event("exited");
    ASSERT_FALSE(exited.is_null());
    int status = exited["body"]["exitCode"];
    EXPECT_TRUE(status == 0 || (status == 1 && c.output().find("; error: ") != std::string::npos))
        << status << "\n"
        << c.output();
    ended_well += status == 0 ? 1 : 0;
    EXPECT_TRUE(c.call("disconnect").value("success", false));
    EXPECT_EQ(c.wait_exit(), 0);
  }
  EXPECT_GT(ended_well, static_cast<int>(files.size()) / 2);
}

// A launch that cannot debug the program fails with what the host said.
TEST(DapSession, LaunchFailuresSayWhy) {
  std::string file = ::testing::TempDir() + "qv-dap-open.lsp";
  std::string program = host_path(file);
  std::FILE *f = std::fopen(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("(defun f (x)\r\n  (+ x 1)\r\n", f);
  std::fclose(f);
  struct Case {
    std::string program, lisp, icad;
    std::string message;  // how the launch's message starts
  } cases[] = {
      {program, "qv.lsp", icad(), "launch: cannot debug " + program + ":\n"},
      {tally(), "no-such-qv.lsp", icad(), "launch: cannot debug " + tally() + ":\n; error: "},
      {host_path("/no/such.lsp"), "qv.lsp", icad(), "launch: " + host_path("/no/such.lsp")},
      {tally(), "qv.lsp", host_path("/no/such/icad"), "launch: cannot start "},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.message);
    Client c;
    ASSERT_TRUE(c.started());
    c.call("initialize", {{"adapterID", "qv"}});
    int launch = c.request(
        "launch",
        {{"program", k.program}, {"lisp", k.lisp}, {"icad", k.icad}, {"cwd", work_dir()}});
    // The response comes first: the editor shows why, then the session ends.
    json r = c.wait([&](const json &m) {
      return m.value("request_seq", -1) == launch || m.value("event", "") == "terminated" ||
             m.value("event", "") == "exited";
    });
    EXPECT_EQ(r.value("request_seq", -1), launch) << r;
    EXPECT_EQ(r.value("success", true), false);
    EXPECT_EQ(message_of(r).rfind(k.message, 0), 0u) << message_of(r);
    c.call("disconnect");
    EXPECT_EQ(c.wait_exit(), 0);
  }
  std::remove(file.c_str());
}

// A host that ends by itself, or is ended by the editor, ends the session with exited and
// terminated; disconnecting from a program that runs ends its host.
TEST(DapSession, TheHostEnds) {
  {
    Client c;
    ASSERT_TRUE(c.started());
    ASSERT_TRUE(c.launch(tally(), "(progn (princ \"bye\") (quit))").value("success", false));
    c.call("configurationDone");
    json exited = c.event("exited");
    ASSERT_FALSE(exited.is_null());
    EXPECT_EQ(exited["body"]["exitCode"], 1);
    EXPECT_FALSE(c.event("terminated").is_null());
    EXPECT_EQ(c.output().rfind("bye", 0), 0u) << c.output();
  }
  {
    Client c;
    ASSERT_TRUE(c.started());
    ASSERT_TRUE(c.launch(tally(), "tally").value("success", false));
    c.call("setBreakpoints", {{"source", {{"path", tally()}}}, {"breakpoints", {{{"line", 4}}}}});
    c.call("configurationDone");
    ASSERT_FALSE(c.event("stopped").is_null());
    int terminate = c.request("terminate");
    EXPECT_FALSE(c.event("terminated").is_null());
    EXPECT_TRUE(c.response(terminate).value("success", false));
    EXPECT_TRUE(c.call("disconnect").value("success", false));
    EXPECT_EQ(c.wait_exit(), 0);
  }
  {
    // A program that runs when the editor goes away ends with its host.
    Client c;
    ASSERT_TRUE(c.started());
    ASSERT_TRUE(c.launch(spin(), "(spin)").value("success", false));
    c.call("configurationDone");
    json r = c.call("evaluate", {{"expression", "1"}});
    EXPECT_EQ(message_of(r), "the program is running");
    EXPECT_TRUE(c.call("disconnect").value("success", false));
    EXPECT_EQ(c.wait_exit(), 0);
  }
}

// Pause stops a launched program at a call soon after, on a line it reached before too (the
// loop is on one line), where its variables can be read and set before it goes on.
TEST(DapSession, PauseStopsTheLaunchedProgram) {
  Client c;
  ASSERT_TRUE(c.started());
  json r = c.call("pause", {{"threadId", 1}});
  EXPECT_EQ(message_of(r), "pause: no program runs");
  ASSERT_TRUE(c.launch_running(spin(), "(spin1)"));
  r = c.call("pause", {{"threadId", 1}});
  EXPECT_TRUE(r.value("success", false)) << message_of(r);
  expect_stop(c, "pause", 11);
  r = c.call("pause", {{"threadId", 1}});
  EXPECT_TRUE(r.value("success", false)) << message_of(r);  // stopped already
  r = c.call("stackTrace", {{"threadId", 1}});
  EXPECT_EQ(r["body"]["stackFrames"][0]["name"], "SPIN1");
  r = c.call("scopes", {{"frameId", 1}});
  int locals = r["body"]["scopes"][0]["variablesReference"];
  r = c.call("setVariable", {{"variablesReference", locals}, {"name", "i"}, {"value", "99999990"}});
  EXPECT_EQ(r["body"]["value"], "99999990") << message_of(r);
  c.call("continue", {{"threadId", 1}});
  expect_exit(c, 0);
  EXPECT_NE(c.output().find("100000000"), std::string::npos) << c.output();
}

// Breakpoints set while the program runs hold at once: the adapter stops the program
// for them, unseen by the editor, and lets it go on.
TEST(DapSession, BreakpointsSetWhileTheProgramRuns) {
  Client c;
  ASSERT_TRUE(c.started());
  ASSERT_TRUE(c.launch_running(spin(), "(spin)"));
  json r = c.call("setExceptionBreakpoints", {{"filters", {"error"}}});
  EXPECT_TRUE(r.value("success", false)) << message_of(r);
  r = c.call("setBreakpoints", {{"source", {{"path", spin()}}}, {"breakpoints", {{{"line", 5}}}}});
  EXPECT_EQ(r["body"]["breakpoints"][0]["verified"], true);
  expect_stop(c, "breakpoint", 5);
  r = c.call("evaluate", {{"expression", "qv:onerror"}});
  EXPECT_EQ(r["body"]["result"], "T");
  c.call("setBreakpoints", {{"source", {{"path", spin()}}}, {"breakpoints", json::array()}});
  c.call("evaluate", {{"expression", "(setq i 99999990)"}});
  c.call("continue", {{"threadId", 1}});
  expect_exit(c, 0);
}

// A breakpoint set while the program runs is answered at once; should its condition not
// read, the editor hears it once the host has read it, and the program goes on.
TEST(DapSession, AConditionSetWhileTheProgramRunsThatDoesNotRead) {
  Client c;
  ASSERT_TRUE(c.started());
  ASSERT_TRUE(c.launch_running(spin(), "(spin)"));
  json r = c.call("setBreakpoints", {{"source", {{"path", spin()}}},
                                     {"breakpoints", {{{"line", 5}, {"condition", "(> i"}}}}});
  EXPECT_EQ(r["body"]["breakpoints"][0]["verified"], true);
  json changed = c.event("breakpoint");
  ASSERT_FALSE(changed.is_null());
  EXPECT_EQ(changed["body"]["reason"], "changed");
  EXPECT_EQ(changed["body"]["breakpoint"]["id"], r["body"]["breakpoints"][0]["id"]);
  EXPECT_EQ(changed["body"]["breakpoint"]["verified"], false);
  EXPECT_EQ(changed["body"]["breakpoint"]["message"],
            "the condition (> i does not read (its parentheses do not balance): this breakpoint "
            "never stops");
  r = c.call("setFunctionBreakpoints", {{"breakpoints", {{{"name", "spin"}, {"condition", ")"}}}}});
  EXPECT_EQ(r["body"]["breakpoints"][0]["verified"], true);
  changed = c.event("breakpoint");
  ASSERT_FALSE(changed.is_null());
  EXPECT_EQ(changed["body"]["breakpoint"]["id"], r["body"]["breakpoints"][0]["id"]);
  EXPECT_EQ(changed["body"]["breakpoint"]["verified"], false);
  // The program runs on: a breakpoint that reads stops it.
  c.call("setBreakpoints", {{"source", {{"path", spin()}}},
                            {"breakpoints", {{{"line", 5}, {"condition", "(> i 10)"}}}}});
  expect_stop(c, "breakpoint", 5);
  r = c.call("evaluate", {{"expression", "(> i 10)"}});
  EXPECT_EQ(r["body"]["result"], "T");
  c.call("setBreakpoints", {{"source", {{"path", spin()}}}, {"breakpoints", json::array()}});
  c.call("evaluate", {{"expression", "(setq i 99999990)"}});
  c.call("continue", {{"threadId", 1}});
  expect_exit(c, 0);
}

// The processes working in the folder dir, as Linux's /proc shows them.
std::vector<std::string> processes_in(const std::string &dir) {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator("/proc", error)) {
    std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code unreadable;
    if (std::filesystem::read_symlink(entry.path() / "cwd", unreadable) == dir)
      found.push_back(pid);
  }
  return found;
}

// However the adapter ends, the console it launched ends with it.
TEST(DapSession, TheHostGoesWithTheAdapter) {
  std::string dir = fresh_dir();
  dir.pop_back();
  {
    Client c;
    ASSERT_TRUE(c.started());
    c.call("initialize", {{"adapterID", "qv"}});
    json r = c.call(
        "launch",
        {{"program", spin()}, {"command", "(spin)"}, {"icad", icad()}, {"cwd", host_path(dir)}});
    ASSERT_TRUE(r.value("success", false)) << message_of(r);
    c.call("configurationDone");
    EXPECT_FALSE(processes_in(dir).empty());
    c.kill();
    c.wait_exit();
  }
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!processes_in(dir).empty() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(processes_in(dir).empty());
  std::error_code error;
  std::filesystem::remove_all(dir, error);
}

// A port for qvserve that tests run side by side are unlikely to share.
int fresh_port() {
  return 20000 +
         static_cast<int>(std::chrono::steady_clock::now().time_since_epoch().count() % 20000);
}

// A console host run by the test, typed into through its standard input: the host an
// editor attaches to.
class Console {
 public:
  // The console runs in a folder of its own (qvdebug writes its work file there), with
  // copies of the test programs.
  Console() : dir_(fresh_dir()) {
    dir_.pop_back();  // without its trailing '/'
    for (const char *file :
         {"/tests/e2e/debugger/tally.lsp", "/tests/e2e/dap/spin.lsp", "/tests/e2e/dap/loads.lsp"})
      std::filesystem::copy_file(source_dir() + file,
                                 dir_ + "/" + std::filesystem::path(file).filename().string());
    std::vector<std::string> argv = {build_dir() + "/standin/console/icad"};
    if (!windows_dir().empty()) argv = {"wine", windows_dir() + "/run/icad.exe"};
    std::string why;
    started_ = host_.start(argv, dir_, &why, false);
    if (started_) reader_ = std::thread([this] { read(); });
  }
  ~Console() {
    host_.kill();
    if (reader_.joinable()) reader_.join();
    std::error_code error;
    std::filesystem::remove_all(dir_, error);
  }
  // The path of a file of its folder, as the adapter is given it.
  std::string path(const std::string &name) const { return host_path(dir_ + "/" + name); }
  bool started() const { return started_; }
  void type(const std::string &line) { host_.write(line + "\n"); }
  // Whether the output shows text within 20 s.
  bool shows(const std::string &text) {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::seconds(20),
                             [&] { return out_.find(text) != std::string::npos; });
  }
  std::string out() {
    std::lock_guard<std::mutex> lock(mutex_);
    return out_;
  }
  // The rest of the line after text, once the line is complete; "" after 20 s without it.
  std::string rest_of_line(const std::string &text) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::size_t at = std::string::npos;
    if (!arrived_.wait_for(lock, std::chrono::seconds(20), [&] {
          at = out_.find(text);
          return at != std::string::npos && out_.find('\n', at) != std::string::npos;
        }))
      return "";
    at += text.size();
    std::string rest = out_.substr(at, out_.find('\n', at) - at);
    if (!rest.empty() && rest.back() == '\r') rest.pop_back();
    return rest;
  }
  int end() {
    host_.close_input();
    return host_.wait();
  }
  // Runs (qvserve PORT): the token it prints.
  std::string serve(int port) {
    type("(qvserve " + std::to_string(port) + ")");
    return rest_of_line(", token ");
  }

 private:
  void read() {
    char buffer[4096];
    for (;;) {
      std::size_t n = host_.read(buffer, sizeof buffer);
      if (n == 0) break;
      std::lock_guard<std::mutex> lock(mutex_);
      out_.append(buffer, n);
      arrived_.notify_all();
    }
  }

  std::string dir_;
  qv::dap::Process host_;
  bool started_ = false;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::string out_;
};

// An editor attaches to a console host that runs qvserve: a wrong token and a closed port
// fail the attach, the right token debugs the program the user runs there, and the host
// goes on when the editor goes away.
TEST(DapAttach, DebugsTheHostsProgramAndLeavesItRunning) {
  const int port = fresh_port();
  Console host;
  ASSERT_TRUE(host.started());
  host.type("(load \"qv.lsp\")");
  host.type("(qvlisten \"80\")");
  host.type("(qvdebug \"tally.lsp\")");
  std::string token = host.serve(port);
  ASSERT_EQ(token.size(), 16u) << host.out();
  EXPECT_NE(host.out().find("; error: wrong args. in call to QVLISTEN"), std::string::npos);

  Client c;
  ASSERT_TRUE(c.started());
  c.call("initialize", {{"adapterID", "qv"}});
  std::string where = "127.0.0.1:" + std::to_string(port);
  json r = c.call("attach", {{"port", port}, {"token", "not-it"}});
  EXPECT_EQ(message_of(r), "attach: " + where + " refused the token");
  r = c.call("attach", {{"port", port + 1}, {"token", token}});
  EXPECT_EQ(message_of(r).rfind(
                "attach: cannot connect to 127.0.0.1:" + std::to_string(port + 1) + ": ", 0),
            0u)
      << message_of(r);
  // The editor's name of the file: on Windows in any case.
  std::string source = host.path(windows_dir().empty() ? "tally.lsp" : "TALLY.LSP");
  r = c.call("attach", {{"port", port}, {"token", token}, {"program", source}});
  ASSERT_TRUE(r.value("success", false)) << message_of(r);
  r = c.call("setBreakpoints", {{"source", {{"path", source}}}, {"breakpoints", {{{"line", 4}}}}});
  EXPECT_EQ(r["body"]["breakpoints"][0]["verified"], true);
  c.call("configurationDone");
  ASSERT_TRUE(host.shows("; qvserve: the editor is attached through " + where)) << host.out();

  host.type("tally");
  json stop = c.event("stopped");
  ASSERT_FALSE(stop.is_null());
  EXPECT_EQ(stop["body"]["reason"], "breakpoint");
  r = c.call("stackTrace", {{"threadId", 1}});
  EXPECT_EQ(r["body"]["stackFrames"][0]["name"], "TALLY");
  EXPECT_EQ(r["body"]["stackFrames"][0]["source"]["path"], source);
  r = c.call("evaluate", {{"expression", "(list s (length counts))"}});
  EXPECT_EQ(r["body"]["result"], "(600 0)");
  c.call("continue", {{"threadId", 1}});
  stop = c.event("stopped");
  ASSERT_FALSE(stop.is_null());
  r = c.call("evaluate", {{"expression", "s"}});
  EXPECT_EQ(r["body"]["result"], "900");

  // The editor goes away at a stop: the program goes on, and the host with it.
  c.call("disconnect");
  EXPECT_EQ(c.wait_exit(), 0);
  EXPECT_TRUE(host.shows("900 x 1")) << host.out();
  host.type("(princ \"still here\")");
  EXPECT_TRUE(host.shows("still here")) << host.out();
  EXPECT_EQ(host.end(), 1);  // 1: the wrong qvlisten failed
}

// An editor that attaches before the file is debugged: its breakpoints and break on error
// hold in the code that runs while the file loads.
TEST(DapAttach, TheLoadOfAFileDebuggedAfterTheEditorAttached) {
  const int port = fresh_port();
  Console host;
  ASSERT_TRUE(host.started());
  host.type("(load \"qv.lsp\")");
  std::string token = host.serve(port);
  ASSERT_EQ(token.size(), 16u) << host.out();

  Client c;
  ASSERT_TRUE(c.started());
  c.call("initialize", {{"adapterID", "qv"}});
  std::string source = host.path("loads.lsp");
  json r = c.call("attach", {{"port", port}, {"token", token}, {"program", source}});
  ASSERT_TRUE(r.value("success", false)) << message_of(r);
  c.call("setBreakpoints", {{"source", {{"path", source}}}, {"breakpoints", {{{"line", 3}}}}});
  c.call("setExceptionBreakpoints", {{"filters", {"error"}}});
  c.call("configurationDone");
  ASSERT_TRUE(host.shows("; qvserve: the editor is attached")) << host.out();

  host.type("(qvdebug \"loads.lsp\")");
  expect_stop(c, "breakpoint", 3);
  r = c.call("evaluate", {{"expression", "n"}});
  EXPECT_EQ(r["body"]["result"], "4");
  c.call("continue", {{"threadId", 1}});
  expect_stop(c, "breakpoint", 3);
  r = c.call("evaluate", {{"expression", "n"}});
  EXPECT_EQ(r["body"]["result"], "0");
  c.call("continue", {{"threadId", 1}});
  expect_stop(c, "exception", 3);
  r = c.call("stackTrace", {{"threadId", 1}});
  ASSERT_EQ(r["body"]["stackFrames"].size(), 2u) << r;
  EXPECT_EQ(r["body"]["stackFrames"][0]["name"], "SHARE");
  EXPECT_EQ(r["body"]["stackFrames"][1]["line"], 8);
  c.call("continue", {{"threadId", 1}});
  EXPECT_TRUE(host.shows("; error: divide by zero")) << host.out();
  c.call("disconnect");
  EXPECT_EQ(c.wait_exit(), 0);
  EXPECT_EQ(host.end(), 1);
}

// Pause stops an attached host's program at the next line it reaches, where its
// variables can be read and set before it goes on.
TEST(DapAttach, PauseStopsTheRunningProgram) {
  const int port = fresh_port();
  Console host;
  ASSERT_TRUE(host.started());
  host.type("(load \"qv.lsp\")");
  host.type("(qvdebug \"spin.lsp\")");
  std::string token = host.serve(port);
  ASSERT_EQ(token.size(), 16u) << host.out();

  Client c;
  ASSERT_TRUE(c.started());
  c.call("initialize", {{"adapterID", "qv"}});
  json r = c.call("attach", {{"port", port}, {"token", token}});
  ASSERT_TRUE(r.value("success", false)) << message_of(r);
  c.call("configurationDone");
  ASSERT_TRUE(host.shows("; qvserve: the editor is attached")) << host.out();
  host.type("(spin)");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  r = c.call("pause", {{"threadId", 1}});
  EXPECT_TRUE(r.value("success", false)) << message_of(r);
  json stop = c.event("stopped");
  ASSERT_FALSE(stop.is_null());
  EXPECT_EQ(stop["body"]["reason"], "pause");
  r = c.call("stackTrace", {{"threadId", 1}});
  EXPECT_EQ(r["body"]["stackFrames"][0]["name"], "SPIN");
  r = c.call("scopes", {{"frameId", 1}});
  int locals = r["body"]["scopes"][0]["variablesReference"];
  r = c.call("setVariable", {{"variablesReference", locals}, {"name", "i"}, {"value", "99999990"}});
  EXPECT_EQ(r["body"]["value"], "99999990") << message_of(r);
  c.call("continue", {{"threadId", 1}});
  EXPECT_TRUE(host.shows("\n100000000\n")) << host.out();
  c.call("disconnect");
  EXPECT_EQ(c.wait_exit(), 0);
  EXPECT_EQ(host.end(), 0);
}

}  // namespace
