// The console's command line: text out to stdout, lines in from a terminal, a pipe or a
// script file.
//
// Output knows whether the last character written ended a line, so that results, errors
// and prompts start on a line of their own after whatever the application printed. A line
// that the console ended itself (the Enter that ends a line typed, or a line ended so that
// a prompt or a result starts on its own) stands for the line break a program prints next,
// as on the host's command line: `(princ "\nHello")` shows Hello on the line after the
// command, with no empty line between.
//
// LineInput reads one line at a time. On a terminal it shows the prompt and edits the line
// with history (libedit, when the build found it). From a pipe or a script it writes the
// prompt and then the line it read, so that a transcript reads like a command line session.
// Lines end at "\n"; a "\r" before it is dropped. Bytes pass unchanged otherwise.
#ifndef QV_STANDIN_CONSOLE_TERMINAL_H
#define QV_STANDIN_CONSOLE_TERMINAL_H

#include <cstdio>
#include <string>

namespace standin::console {

class Output {
 public:
  explicit Output(std::FILE *stream) : stream_(stream) {}
  // Writes text and flushes.
  void write(const std::string &text);
  // Ends the current line unless it is empty.
  void start_line();
  // Notes that the terminal put the cursor at the start of a line (after line editing).
  void at_line_start() {
    at_start_ = true;
    ended_here_ = true;
  }
  // Writes a line typed, echoed, with its end.
  void echo_line(const std::string &line);
  // Ends the line the cursor is on (a prompt whose answer was cancelled or never came).
  void end_line();

 private:
  void put(const std::string &text);

  std::FILE *stream_;        // where the text goes
  bool at_start_ = true;     // nothing written since the last "\n"
  bool ended_here_ = false;  // the console ended the last line: a "\n" written next is that
};

class LineInput {
 public:
  // Reads from stream; interactive when it is a terminal (and the build has line editing
  // or the prompt can be shown plainly).
  LineInput(std::FILE *stream, Output *out);
  // Reads the next line into *line without its end; false at the end of input, and when
  // Ctrl-C cancelled the line (cancelled() then says so until the next call). The prompt
  // is shown before (and, when not interactive, followed by the echoed line); when no line
  // comes, the prompt's line is ended (on a terminal without the "^D" it may show). On a
  // terminal the line goes into the history, unless history is false (the caller then
  // remembers what it makes of it).
  bool read_line(const std::string &prompt, std::string *line, bool history = true);
  // Adds an entry to the history of a terminal (a form typed over several lines, as one).
  void remember(const std::string &entry);
  bool interactive() const { return interactive_; }
  bool cancelled() const { return cancelled_; }

 private:
  std::FILE *stream_;       // the input
  Output *out_;             // where prompts and echoes go
  bool interactive_;        // stream is a terminal
  bool cancelled_ = false;  // the last read_line was cancelled
};

// Ctrl-C (SIGINT; on Windows the console's Ctrl-C and Ctrl-Break) no longer ends the
// program: it cancels the evaluation running (lisp::cancel) or the line being typed.
void install_interrupt_handler();
// The calling thread (and threads it starts later) leaves Ctrl-C to other threads, or
// takes it again. No-op on Windows, where the handler runs on a thread of its own.
void block_interrupts();
void unblock_interrupts();

}  // namespace standin::console

#endif  // QV_STANDIN_CONSOLE_TERMINAL_H
