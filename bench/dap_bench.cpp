// How long `qv dap` takes to answer a request at a stop, launched (the console driven
// through pipes) and attached (a console running qvserve, linked on the loopback
// interface). Each benchmark sets up its session once, stopped at a breakpoint of
// tally.lsp, then times an evaluate request and its response, and a stackTrace.
//
// Needs the build's qv, icad, qv.so and qv.lsp: cmake --build B --target qv_tool icad qv
// qv_lisp dap_bench.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "dap/process.h"

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

const std::string kBuild = QV_BUILD_DIR;
const std::string kSource = QV_SOURCE_DIR;

// Reads framed messages from a process's output into a queue.
class Reader {
 public:
  explicit Reader(qv::dap::Process &from) : from_(from), thread_([this] { run(); }) {}
  ~Reader() {
    from_.kill();
    thread_.join();
  }
  // The next message that fits; null after 20 s.
  template <class Fits>
  json wait(Fits fits) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      while (!messages_.empty()) {
        json m = std::move(messages_.front());
        messages_.pop_front();
        if (fits(m)) return m;
      }
      if (ended_ || !arrived_.wait_for(lock, std::chrono::seconds(20),
                                       [&] { return !messages_.empty() || ended_; }))
        return nullptr;
    }
  }

 private:
  void run() {
    std::string data;
    char buffer[4096];
    for (std::size_t n; (n = from_.read(buffer, sizeof buffer)) > 0;) {
      data.append(buffer, n);
      std::size_t head;
      while ((head = data.find("\r\n\r\n")) != std::string::npos) {
        std::size_t length = std::stoul(data.substr(data.find(':') + 1));
        if (data.size() < head + 4 + length) break;
        json m = json::parse(data.substr(head + 4, length));
        data.erase(0, head + 4 + length);
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back(std::move(m));
        arrived_.notify_all();
      }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    arrived_.notify_all();
  }

  qv::dap::Process &from_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<json> messages_;
  bool ended_ = false;
  std::thread thread_;
};

// A session of qv dap, stopped at line 4 of a copy of tally.lsp.
class Session {
 public:
  explicit Session(bool attach) {
    dir_ = fs::temp_directory_path() / ("qv_dap_bench." + std::to_string(attach));
    fs::create_directories(dir_);
    fs::copy_file(kSource + "/tests/e2e/debugger/tally.lsp", dir_ / "tally.lsp",
                  fs::copy_options::overwrite_existing);
    std::string program = (dir_ / "tally.lsp").string();
    std::string why;
    if (!adapter_.start({kBuild + "/cli/qv", "dap"}, "", &why, false)) return;
    reader_ = std::make_unique<Reader>(adapter_);
    call("initialize", {{"adapterID", "qv"}});
    if (attach) {
      if (!host_.start({kBuild + "/standin/console/icad"}, dir_.string(), &why)) return;
      std::string token = start_qvserve();
      if (token.empty()) return;
      if (!call("attach", {{"port", port_}, {"token", token}, {"program", program}})
               .value("success", false))
        return;
    } else if (!call("launch", {{"program", program},
                                {"command", "tally"},
                                {"icad", kBuild + "/standin/console/icad"},
                                {"cwd", dir_.string()}})
                    .value("success", false)) {
      return;
    }
    call("setBreakpoints", {{"source", {{"path", program}}}, {"breakpoints", {{{"line", 4}}}}});
    call("configurationDone");
    if (attach) host_.write("tally\n");
    ready_ =
        !reader_->wait([](const json &m) { return m.value("event", "") == "stopped"; }).is_null();
  }
  ~Session() {
    if (reader_) call("disconnect");
    reader_.reset();
    host_.kill();
    std::error_code error;
    fs::remove_all(dir_, error);
  }
  bool ready() const { return ready_; }

  json call(const std::string &command, json arguments = nullptr) {
    json m = {{"seq", seq_}, {"type", "request"}, {"command", command}};
    if (!arguments.is_null()) m["arguments"] = std::move(arguments);
    std::string body = m.dump();
    adapter_.write("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    int seq = seq_++;
    return reader_->wait([&](const json &r) { return r.value("request_seq", -1) == seq; });
  }

 private:
  // Types qvdebug and qvserve at the console; the token it printed, "" when it did not.
  std::string start_qvserve() {
    port_ = 20000 +
            static_cast<int>(std::chrono::steady_clock::now().time_since_epoch().count() % 20000);
    host_.write("(load \"" + kBuild + "/qv.lsp\")\n(qvdebug \"tally.lsp\")\n(qvserve " +
                std::to_string(port_) + ")\n");
    std::string out;
    char buffer[4096];
    const std::string mark = ", token ";
    for (std::size_t n; (n = host_.read(buffer, sizeof buffer)) > 0;) {
      out.append(buffer, n);
      std::size_t at = out.find(mark);
      if (at != std::string::npos && out.size() >= at + mark.size() + 16) {
        // The console's further output is not read: a thread drains it.
        drain_ = std::thread([this] {
          char rest[4096];
          while (host_.read(rest, sizeof rest) > 0) {
          }
        });
        drain_.detach();
        return out.substr(at + mark.size(), 16);
      }
    }
    return "";
  }

  fs::path dir_;
  qv::dap::Process adapter_, host_;
  std::unique_ptr<Reader> reader_;
  std::thread drain_;
  int seq_ = 1;
  int port_ = 0;
  bool ready_ = false;
};

void request(benchmark::State &state, bool attach, const char *command, const json &arguments) {
  Session session(attach);
  if (!session.ready()) {
    state.SkipWithError("the session did not stop at the breakpoint");
    return;
  }
  for (auto _ : state) {
    json r = session.call(command, arguments);
    if (!r.value("success", false)) {
      state.SkipWithError("the request failed");
      break;
    }
  }
}

void BM_EvaluateLaunched(benchmark::State &state) {
  request(state, false, "evaluate", {{"expression", "(length sizes)"}});
}
void BM_EvaluateAttached(benchmark::State &state) {
  request(state, true, "evaluate", {{"expression", "(length sizes)"}});
}
void BM_StackTraceLaunched(benchmark::State &state) {
  request(state, false, "stackTrace", {{"threadId", 1}});
}
void BM_StackTraceAttached(benchmark::State &state) {
  request(state, true, "stackTrace", {{"threadId", 1}});
}

BENCHMARK(BM_EvaluateLaunched)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EvaluateAttached)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StackTraceLaunched)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StackTraceAttached)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
