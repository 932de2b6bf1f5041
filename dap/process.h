// A child process whose standard input and output (standard error joined to it) are pipes
// of this program: the console host that a launched debug session runs in. The only file
// of the adapter with code for one system or the other.
//
// Contracts:
// - start(argv, dir, error): starts argv[0] (a path, or on Linux a name looked up on the
//   PATH) with the arguments argv[1..] in the folder dir, all in UTF-8. False with the
//   system's reason in `error` when it cannot be started.
// - write(text): writes all of text to the child's input; false when the child is gone.
// - read(buffer, size): blocks until the child writes; the number of bytes read, 0 once
//   its output is closed (it ended).
// - close_input(): closes the child's input, so that it reads the end of its input.
// - kill(): ends the child at once, if it still runs. wait(): waits for it to end and
//   returns its exit status (-1 when it was killed or never started); later calls return
//   the same. The destructor kills and waits for a child still running. A child started
//   is killed too when this program ends in any way (on Linux, when the thread that
//   started it ends).
// - connect(port, error): instead of a child, a connection to a host listening on
//   127.0.0.1:port (qvserve), read and written the same way; close_input and kill shut
//   it, wait returns 0. False with the system's reason when it cannot be made.
#ifndef QV_DAP_PROCESS_H
#define QV_DAP_PROCESS_H

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "serve/socket.h"

namespace qv::dap {

class Process {
 public:
  Process() = default;
  Process(const Process &) = delete;
  Process &operator=(const Process &) = delete;
  ~Process();

  bool start(const std::vector<std::string> &argv, const std::string &dir, std::string *error,
             bool join_errors = true);
  bool connect(int port, std::string *error);
  bool write(const std::string &text);
  std::size_t read(char *buffer, std::size_t size);
  void close_input();
  void kill();
  int wait();
  bool started() const { return started_; }

 private:
  std::size_t receive(char *buffer, std::size_t size);
  void shut();

  bool started_ = false;
  bool waited_ = false;
  int status_ = -1;
  std::mutex mutex_;        // guards the input's writes and close
  std::mutex child_mutex_;  // guards waited_ and status_: kill() and wait() on two threads
  net::Socket socket_ = net::kNoSocket;
  std::atomic<bool> shut_{false};  // the connection was shut: its reads end
#ifdef _WIN32
  void *process_ = nullptr;
  void *input_ = nullptr;
  void *output_ = nullptr;
  void *job_ = nullptr;  // kills the child when this program ends
#else
  int pid_ = -1;
  int input_ = -1;
  int output_ = -1;
#endif
};

}  // namespace qv::dap

#endif  // QV_DAP_PROCESS_H
