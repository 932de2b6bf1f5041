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
#include <unistd.h>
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

void Output::end_line() {
  put("\n");
  ended_here_ = true;
}

#ifdef QV_HAVE_LIBEDIT
namespace {

// The editor's input, a byte at a time: Ctrl-C ends the line at once (the editor's own
// reading tries an interrupted read again, so Ctrl-C would wait for the next key).
int editor_getc(std::FILE *stream) {
  for (;;) {
    unsigned char c;
    ssize_t n = ::read(fileno(stream), &c, 1);
    if (n == 1) return c;
    if (n < 0 && errno == EINTR && !lisp::cancel_pending()) continue;
    return EOF;
  }
}

}  // namespace
#endif

LineInput::LineInput(std::FILE *stream, Output *out)
    : stream_(stream), out_(out), interactive_(qv_platform::is_terminal(stream)) {
#ifdef QV_HAVE_LIBEDIT
  if (interactive_ && stream_ == stdin) rl_getc_function = editor_getc;
#endif
}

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

namespace {

// Ends a terminal's line after its prompt when no line came: the line is drawn again
// without what the terminal may have shown for Ctrl-D.
void end_prompt_line(Output *out, const std::string &prompt) {
#ifdef _WIN32
  (void)prompt;  // the console shows nothing for the end of input
  out->end_line();
#else
  out->write("\r" + prompt + "\x1b[K\n");
#endif
}

}  // namespace

bool LineInput::read_line(const std::string &prompt, std::string *line, bool history) {
  (void)history;  // only line editing keeps a history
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
        out_->end_line();
        return false;
      }
      if (text == nullptr) {
        end_prompt_line(out_, prompt);
        return false;
      }
      *line = text;
      std::free(text);
      if (history) remember(*line);
      return true;
    }
#endif
    out_->write(prompt);
    LineStatus status = plain_line(stream_, line);
    out_->at_line_start();
    cancelled_ = status == LineStatus::kCancel;
    if (status == LineStatus::kEnd) end_prompt_line(out_, prompt);
    if (cancelled_) out_->end_line();
    return status == LineStatus::kLine;
  }
  out_->write(prompt);
  LineStatus status = plain_line(stream_, line);
  cancelled_ = status == LineStatus::kCancel;
  if (status != LineStatus::kLine) {
    out_->start_line();
    return false;
  }
  out_->echo_line(*line);
  return true;
}

void LineInput::remember(const std::string &entry) {
#ifdef QV_HAVE_LIBEDIT
  if (interactive_ && stream_ == stdin && !entry.empty()) add_history(entry.c_str());
#else
  (void)entry;
#endif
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
