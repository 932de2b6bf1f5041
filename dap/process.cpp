#include "dap/process.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "win/platform.h"
#else
#include <fcntl.h>
#include <signal.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace qv::dap {

bool Process::connect(int port, std::string *error) {
  socket_ = net::connect_loopback(port, error);
  return socket_ != net::kNoSocket;
}

// A receive waiting on a connection is not woken by its shutdown on every system (not
// under Wine): the wait goes in short slices, and ends once the connection was shut.
std::size_t Process::receive(char *buffer, std::size_t size) {
  while (!shut_)
    if (net::readable_within(socket_, 100)) return net::receive(socket_, buffer, size);
  return 0;
}

void Process::shut() {
  shut_ = true;
  net::shut(socket_);
}

#ifdef _WIN32

namespace {

// A command line that the C runtime splits back into argv.
std::string quote_argument(const std::string &arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"')
      out.append(backslashes * 2 + 1, '\\');
    else
      out.append(backslashes, '\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

std::string system_error_text(DWORD code) {
  char buffer[512] = {0};
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                code, 0, buffer, sizeof buffer, nullptr);
  while (length > 0 && (buffer[length - 1] == '\n' || buffer[length - 1] == '\r' ||
                        buffer[length - 1] == ' ' || buffer[length - 1] == '.'))
    --length;
  std::string held;
  return length > 0 ? qv_platform::system_to_utf8(std::string(buffer, length), &held)
                    : "error " + std::to_string(code);
}

}  // namespace

bool Process::start(const std::vector<std::string> &argv, const std::string &dir,
                    std::string *error, bool join_errors) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE child_in = nullptr, to_child = nullptr, from_child = nullptr, child_out = nullptr;
  if (!CreatePipe(&child_in, &to_child, &inherit, 0) ||
      !CreatePipe(&from_child, &child_out, &inherit, 0)) {
    *error = system_error_text(GetLastError());
    return false;
  }
  SetHandleInformation(to_child, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(from_child, HANDLE_FLAG_INHERIT, 0);
  std::string line;
  for (const std::string &arg : argv) line += (line.empty() ? "" : " ") + quote_argument(arg);
  STARTUPINFOW startup;
  std::memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = child_in;
  startup.hStdOutput = child_out;
  startup.hStdError = join_errors ? child_out : GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info;
  // The wide call, so that paths in UTF-8 name any file; the child's narrow arguments come
  // in its code page.
  std::wstring program = qv_platform::wide_from_utf8(argv[0]);
  std::wstring wide_line = qv_platform::wide_from_utf8(line);
  std::wstring wide_dir = qv_platform::wide_from_utf8(dir);
  BOOL ok = CreateProcessW(program.c_str(), &wide_line[0], nullptr, nullptr, TRUE,
                           CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr,
                           dir.empty() ? nullptr : wide_dir.c_str(), &startup, &info);
  DWORD code = GetLastError();
  CloseHandle(child_in);
  CloseHandle(child_out);
  if (!ok) {
    CloseHandle(to_child);
    CloseHandle(from_child);
    *error = system_error_text(code);
    return false;
  }
  // The child goes with this program, however it ends: a job that kills what it holds
  // once its last handle (this program's) is closed.
  job_ = CreateJobObjectA(nullptr, nullptr);
  if (job_ != nullptr) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
    std::memset(&limits, 0, sizeof limits);
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    AssignProcessToJobObject(job_, info.hProcess);
  }
  ResumeThread(info.hThread);
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  input_ = to_child;
  output_ = from_child;
  started_ = true;
  return true;
}

bool Process::write(const std::string &text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (socket_ != net::kNoSocket) return net::send_all(socket_, text);
  std::size_t done = 0;
  while (input_ != nullptr && done < text.size()) {
    DWORD n = 0;
    if (!WriteFile(input_, text.data() + done, static_cast<DWORD>(text.size() - done), &n, nullptr))
      return false;
    done += n;
  }
  return input_ != nullptr;
}

std::size_t Process::read(char *buffer, std::size_t size) {
  if (socket_ != net::kNoSocket) return receive(buffer, size);
  DWORD n = 0;
  if (output_ == nullptr || !ReadFile(output_, buffer, static_cast<DWORD>(size), &n, nullptr))
    return 0;
  return n;
}

void Process::close_input() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (socket_ != net::kNoSocket) shut();
  if (input_ != nullptr) CloseHandle(input_);
  input_ = nullptr;
}

void Process::kill() {
  if (socket_ != net::kNoSocket) shut();
  std::lock_guard<std::mutex> lock(child_mutex_);
  if (started_ && !waited_) TerminateProcess(process_, 255);
}

int Process::wait() {
  if (socket_ != net::kNoSocket) return 0;
  {
    std::lock_guard<std::mutex> lock(child_mutex_);
    if (!started_ || waited_) return status_;
  }
  // The handle stays open until it is closed below, under the lock kill() takes.
  WaitForSingleObject(process_, INFINITE);
  std::lock_guard<std::mutex> lock(child_mutex_);
  if (waited_) return status_;
  DWORD code = 0;
  if (GetExitCodeProcess(process_, &code)) status_ = static_cast<int>(code);
  CloseHandle(process_);
  waited_ = true;
  return status_;
}

Process::~Process() {
  if (socket_ != net::kNoSocket) {
    shut();
    net::close_socket(socket_);
    return;
  }
  kill();
  wait();
  close_input();
  if (output_ != nullptr) CloseHandle(output_);
  if (job_ != nullptr) CloseHandle(job_);
}

#else

bool Process::start(const std::vector<std::string> &argv, const std::string &dir,
                    std::string *error, bool join_errors) {
  // Writing to a child that ended must fail, not end this program.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], report[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(report) != 0) {
    *error = std::strerror(errno);
    return false;
  }
  fcntl(report[1], F_SETFD, FD_CLOEXEC);
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    *error = std::strerror(errno);
    return false;
  }
  if (pid == 0) {
    // The child goes with this program, however it ends.
#ifdef __linux__
    prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    if (getppid() != parent) _exit(127);
    dup2(in[0], 0);
    dup2(out[1], 1);
    if (join_errors) dup2(out[1], 2);
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    close(report[0]);
    std::vector<char *> args;
    for (const std::string &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    int failure = 0;
    if (!dir.empty() && chdir(dir.c_str()) != 0) {
      failure = errno;
    } else {
      execvp(args[0], args.data());
      failure = errno;
    }
    // The parent reads why the program did not start.
    ssize_t written = ::write(report[1], &failure, sizeof failure);
    (void)written;
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(report[1]);
  int failure = 0;
  ssize_t got = ::read(report[0], &failure, sizeof failure);
  close(report[0]);
  pid_ = pid;
  input_ = in[1];
  output_ = out[0];
  started_ = true;
  if (got == static_cast<ssize_t>(sizeof failure)) {
    *error = std::strerror(failure);
    wait();
    return false;
  }
  return true;
}

bool Process::write(const std::string &text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (socket_ != net::kNoSocket) return net::send_all(socket_, text);
  std::size_t done = 0;
  while (input_ >= 0 && done < text.size()) {
    ssize_t n = ::write(input_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return input_ >= 0;
}

std::size_t Process::read(char *buffer, std::size_t size) {
  if (socket_ != net::kNoSocket) return receive(buffer, size);
  for (;;) {
    ssize_t n = ::read(output_, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }
}

void Process::close_input() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (socket_ != net::kNoSocket) shut();
  if (input_ >= 0) close(input_);
  input_ = -1;
}

void Process::kill() {
  if (socket_ != net::kNoSocket) shut();
  std::lock_guard<std::mutex> lock(child_mutex_);
  if (started_ && !waited_) ::kill(pid_, SIGKILL);
}

int Process::wait() {
  if (socket_ != net::kNoSocket) return 0;
  {
    std::lock_guard<std::mutex> lock(child_mutex_);
    if (!started_ || waited_) return status_;
  }
  // Waits without reaping the child: its pid stays its own, and no other process's,
  // until it is reaped below, under the lock kill() takes.
  siginfo_t info;
  while (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  std::lock_guard<std::mutex> lock(child_mutex_);
  if (waited_) return status_;
  int raw = 0;
  while (waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
  }
  status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  waited_ = true;
  return status_;
}

Process::~Process() {
  if (socket_ != net::kNoSocket) {
    shut();
    net::close_socket(socket_);
    return;
  }
  kill();
  wait();
  close_input();
  if (output_ >= 0) close(output_);
}

#endif

}  // namespace qv::dap
