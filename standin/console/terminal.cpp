// The console's command line (see terminal.h).
#include "standin/console/terminal.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "standin/lisp/eval.h"
#include "win/platform.h"

#if !defined(_WIN32)
#include <pthread.h>
#include <signal.h>
#endif

#ifdef QV_HAVE_LIBEDIT
#include <editline/readline.h>
#endif

namespace standin::console {

void Output::write(const std::string &text) {
  if (text.empty()) return;
  if (ended_here_ && text.front() == '\n') {
    ended_here_ = false;
    put(text.substr(1));
    return;
  }
  put(text);
}

void Output::put(const std::string &text) {
  if (text.empty()) return;
  ended_here_ = false;
  std::fwrite(text.data(), 1, text.size(), stream_);
  std::fflush(stream_);
  at_start_ = text.back() == '\n';
}

void Output::start_line() {
  if (!at_start_) {
    put("\n");
    ended_here_ = true;
  }
}

void Output::echo_line(const std::string &line) {
  put(line + "\n");
  ended_here_ = true;
}

LineInput::LineInput(std::FILE *stream, Output *out)
    : stream_(stream), out_(out), interactive_(qv_platform::is_terminal(stream)) {}

namespace {

enum class LineStatus { kLine, kEnd, kCancel };

// Reads a line from stream without its end.
LineStatus plain_line(std::FILE *stream, std::string *line) {
  line->clear();
  bool any = false;
  for (;;) {
    int c = std::fgetc(stream);
    if (c == EOF) {
      bool interrupted = std::ferror(stream) && errno == EINTR;
#ifdef _WIN32
      // Ctrl-C ends a console read at once, and its handler runs on a thread of its own:
      // give the handler time to say so before taking this for the end of input.
      if (qv_platform::is_terminal(stream)) Sleep(100);
#endif
      if (lisp::take_cancel()) {
        std::clearerr(stream);
        return LineStatus::kCancel;
      }
      if (interrupted) {
        std::clearerr(stream);
        continue;
      }
      break;
    }
    any = true;
    if (c == '\n') break;
    line->push_back(static_cast<char>(c));
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return any ? LineStatus::kLine : LineStatus::kEnd;
}

#ifdef _WIN32
BOOL WINAPI on_console_interrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  lisp::cancel();
  return TRUE;
}
#else
void on_interrupt(int) { lisp::cancel(); }
#endif

}  // namespace

bool LineInput::read_line(const std::string &prompt, std::string *line) {
  out_->start_line();
  cancelled_ = false;
  if (interactive_) {
#ifdef QV_HAVE_LIBEDIT
    if (stream_ == stdin) {
      char *text = readline(prompt.c_str());
      out_->at_line_start();
      // Ctrl-C while editing: the line typed is dropped.
      if (lisp::take_cancel()) {
        std::free(text);
        cancelled_ = true;
        return false;
      }
      if (text == nullptr) return false;
      *line = text;
      std::free(text);
      if (!line->empty()) add_history(line->c_str());
      return true;
    }
#endif
    out_->write(prompt);
    LineStatus status = plain_line(stream_, line);
    out_->at_line_start();
    cancelled_ = status == LineStatus::kCancel;
    return status == LineStatus::kLine;
  }
  out_->write(prompt);
  LineStatus status = plain_line(stream_, line);
  cancelled_ = status == LineStatus::kCancel;
  if (status != LineStatus::kLine) return false;
  out_->echo_line(*line);
  return true;
}

void install_interrupt_handler() {
#ifdef _WIN32
  SetConsoleCtrlHandler(on_console_interrupt, TRUE);
#else
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking read returns, so the line is cancelled
  sigaction(SIGINT, &action, nullptr);
#endif
}

void block_interrupts() {
#if !defined(_WIN32)
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
#endif
}

void unblock_interrupts() {
#if !defined(_WIN32)
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
#endif
}

}  // namespace standin::console
