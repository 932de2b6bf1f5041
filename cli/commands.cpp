#include "cli/commands.h"

#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

#include "cli/balance.h"
#include "cli/culprit.h"
#include "cli/report.h"
#include "dap/adapter.h"
#include "instrument/debug_marks.h"
#include "instrument/instrumenter.h"
#include "instrument/work_file.h"
#include "listing/depth_scanner.h"
#include "text/textfile.h"
#include "win/platform.h"

#ifndef QV_VERSION
#define QV_VERSION "unknown"
#endif

namespace qv {

const char kStandardOutput[] = "-";
const char kBinaryInput[] = "binary file (holds NUL bytes), skipped";

namespace {

const char kStandardInput[] = "-";
const char kStandardInputName[] = "<stdin>";
const char kStandardOutputName[] = "standard output";

void report(std::FILE *err, const std::string &file, const std::string &message) {
  std::fprintf(err, "qv: %s: %s\n", file.c_str(), message.c_str());
}

bool write_all(std::FILE *out, std::string_view text) {
  return text.empty() || std::fwrite(text.data(), 1, text.size(), out) == text.size();
}

// The system's words for an error number; an unknown failure reads as an input/output error.
std::string reason(int error) { return std::strerror(error != 0 ? error : EIO); }

bool is_directory(const std::string &path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool is_regular_file(const std::string &path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool holds_nul(std::string_view piece) {
  return std::memchr(piece.data(), '\0', piece.size()) != nullptr;
}

// How an input is named in messages.
std::string shown_name(const std::string &name) {
  return name == kStandardInput ? kStandardInputName : name;
}

// Opens an input named on the command line, "-" for standard input. False with the
// system's reason when it cannot be read.
bool open_input(const std::string &name, TextReader &reader, std::string &why) {
  if (name == kStandardInput) {
    reader.attach(stdin);
    return true;
  }
  if (is_directory(name)) {
    why = reason(EISDIR);
    return false;
  }
  errno = 0;
  if (!reader.open(name)) {
    why = reason(errno);
    return false;
  }
  return true;
}

// Removes an output file that a failure left incomplete. Only a regular file is removed: a
// link or a device that stands in its place is the user's and stays.
void discard_partial(const std::string &path) {
  std::error_code error;
  if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error))) {
    std::filesystem::remove(path, error);
  }
}

bool same_file(const std::string &a, const std::string &b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) && !error;
}

// The text of a checked input, read again for the passes after the first: the file itself,
// or the copy of standard input (or a pipe) kept in a temporary file while it was first read.
class Rereader {
 public:
  Rereader(const std::string &name, std::FILE *spool) : name_(name), spool_(spool) {}

  // Calls `use` with each piece of the text. False when it cannot be read again.
  template <typename Use>
  bool each_piece(Use use) {
    // The culprit finder and the excerpts read text: a carriage return before a line feed
    // is dropped (one that ends a piece waits for the next byte).
    std::string text;
    bool held = false;
    auto as_text = [&](std::string_view piece) {
      text.clear();
      if (held && piece.front() != '\n') text += '\r';
      held = piece.back() == '\r';
      text.append(piece.data(), piece.size() - held);
      text.resize(collapse_crlf(text.data(), text.size()));
      if (!text.empty()) use(std::string_view(text));
    };
    bool read = each_raw_piece(as_text);
    if (held) use(std::string_view("\r"));
    return read;
  }

 private:
  template <typename Use>
  bool each_raw_piece(Use use) {
    if (spool_ == nullptr) {
      TextReader reader;
      if (!reader.open(name_)) return false;
      for (std::string_view piece = reader.next(); !piece.empty(); piece = reader.next()) {
        use(piece);
      }
      return !reader.failed();
    }
    std::rewind(spool_);
    std::vector<char> block(1 << 16);
    for (;;) {
      std::size_t got = std::fread(block.data(), 1, block.size(), spool_);
      if (got > 0) use(std::string_view(block.data(), got));
      if (got < block.size()) return std::ferror(spool_) == 0;
    }
  }

  std::string name_;
  std::FILE *spool_;
};

// Closes a temporary file when it goes.
struct SpoolCloser {
  std::FILE *file;
  ~SpoolCloser() {
    if (file != nullptr) std::fclose(file);
  }
};

// The diagnostics of a run, written as they come: text, or the members of one JSON array.
class CheckOutput {
 public:
  CheckOutput(const CheckOptions &options, std::FILE *out) : options_(options), out_(out) {}

  void add(const std::string &file, const std::vector<Diagnostic> &found,
           const std::vector<Excerpt> &excerpts) {
    text_.clear();
    for (std::size_t i = 0; i < found.size(); ++i) {
      if (options_.json) {
        text_ += count_++ == 0 ? "[\n  " : ",\n  ";
        format_json(file, found[i], text_);
      } else {
        format_text(file, found[i], i < excerpts.size() ? &excerpts[i] : nullptr, options_.color,
                    text_);
      }
    }
    written_ = write_all(out_, text_) && written_;
  }

  // A file that could not be checked: in JSON, one object for the file as a whole (line and
  // column 0) with the reason as its message. Text leaves it to the message on standard error.
  void add_failure(const std::string &file, const std::string &reason) {
    if (!options_.json) return;
    add(file, {Diagnostic{Diagnostic::Severity::kError, 0, 0, reason}}, {});
  }

  // Ends the run; false when the output could not be written.
  bool finish() {
    if (options_.json) written_ = write_all(out_, count_ == 0 ? "[]\n" : "\n]\n") && written_;
    return std::fflush(out_) == 0 && written_;
  }

 private:
  const CheckOptions &options_;
  std::FILE *out_;
  std::string text_;
  std::size_t count_ = 0;
  bool written_ = true;
};

// Checks one input. 0 balanced, 1 not, 2 unreadable or binary.
// Whether a path names a LISP source: ".lsp" in any case.
bool is_lisp_file(const std::filesystem::path &path) {
  std::string extension = path.extension().string();
  for (char &c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return extension == ".lsp";
}

// The LISP sources in `folder` and the folders under it, in the order of their paths (links
// to folders are not followed), appended to `found`. False when the walk failed: `failed` names the
// folder given, errno says why, and the files found so far are in `found`.
bool lisp_files_under(const std::string &folder, std::vector<std::string> &found,
                      std::string &failed) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::recursive_directory_iterator it(folder, fs::directory_options::none, error), end;
  bool complete = true;
  // Named as the folder was given, then '/' and the path under it, on every system.
  std::string prefix = folder;
  if (prefix.back() != '/' && prefix.back() != '\\') prefix += '/';
  std::size_t first = found.size();
  for (; !error && it != end; it.increment(error)) {
    std::error_code kind;
    if (it->is_regular_file(kind) && is_lisp_file(it->path())) {
      found.push_back(prefix + it->path().lexically_relative(folder).generic_string());
    }
  }
  if (error) {
    failed = folder;
    errno = error.value();
    complete = false;
  }
  std::sort(found.begin() + static_cast<std::ptrdiff_t>(first), found.end());
  return complete;
}

int check_file(const std::string &name, const CheckOptions &options, CheckOutput &output,
               std::FILE *err) {
  std::string shown = shown_name(name);
  TextReader reader;
  std::string why;
  auto fail = [&](const std::string &reason) {
    report(err, shown, reason);
    output.add_failure(shown, reason);
    return 2;
  };
  if (!open_input(name, reader, why)) return fail(why);
  // First the balance checker alone, at the speed of reading: most files balance.
  // What cannot be read twice (standard input, a pipe) is copied aside as it is read.
  bool once = name == kStandardInput || !is_regular_file(name);
  SpoolCloser spool{once ? std::tmpfile() : nullptr};
  BalanceScanner state;
  balance_begin(state);
  std::vector<BalanceDiagnostic> found;
  std::size_t dropped = 0;  // diagnostics of the first pass beyond those kept
  bool binary = false;
  for (std::string_view piece = reader.next(); !piece.empty(); piece = reader.next()) {
    if (holds_nul(piece)) {
      binary = true;
      break;
    }
    // Memory stays bounded: the piece goes in parts (a ')' with nothing open in every byte
    // gives a diagnostic per byte), and what the fallback below shows is kept, the rest only
    // counted.
    constexpr std::size_t kPart = 1 << 14;
    for (std::size_t at = 0; at < piece.size(); at += kPart) {
      balance_feed(state, piece.substr(at, kPart), found);
      if (found.size() > kCulpritStrays) {
        dropped += found.size() - kCulpritStrays;
        found.resize(kCulpritStrays);
      }
    }
    if (spool.file != nullptr) std::fwrite(piece.data(), 1, piece.size(), spool.file);
  }
  if (reader.failed()) return fail(reason(errno));
  if (binary) return fail(kBinaryInput);
  balance_end(state, found);
  if (found.empty() && dropped == 0) return 0;

  // The text does not balance: read it again to find the culprit, and once more for the
  // lines the diagnostics show.
  std::vector<Diagnostic> diagnostics;
  std::vector<Excerpt> excerpts;
  if (once && (spool.file == nullptr || std::fflush(spool.file) != 0)) {
    // No copy to read again: the plain facts, without source lines.
    for (const BalanceDiagnostic &d : found) {
      diagnostics.push_back({d.kind == BalanceDiagnostic::Kind::kNewForm
                                 ? Diagnostic::Severity::kNote
                                 : Diagnostic::Severity::kError,
                             d.line, 1, balance_message(d)});
    }
  } else {
    Rereader again(name, spool.file);
    auto culprit = std::make_unique<CulpritScanner>();
    culprit_begin(*culprit);
    bool read = again.each_piece([&](std::string_view piece) { culprit_feed(*culprit, piece); });
    if (!read) return fail(reason(errno));
    culprit_end(*culprit, diagnostics);
    if (!options.json) {
      ExcerptCollector collector(diagnostics);
      if (again.each_piece([&](std::string_view piece) { collector.feed(piece); })) {
        collector.finish();
        excerpts = collector.excerpts();
      }
    }
  }
  output.add(shown, diagnostics, excerpts);
  for (const Diagnostic &d : diagnostics) {
    if (d.severity == Diagnostic::Severity::kError) return 1;
  }
  return 0;
}

}  // namespace

int run_instrument(const std::string &source, const std::string &output, std::FILE *out,
                   std::FILE *err, bool debug) {
  std::string shown = shown_name(source);
  TextReader reader;
  std::string why;
  if (!open_input(source, reader, why)) {
    report(err, shown, why);
    return 1;
  }
  bool to_stream = output == kStandardOutput;
  std::string target = to_stream ? kStandardOutputName : output;
  // A source that is the target itself, under any name, is read whole before the target is
  // truncated; the debugger's work text is made of the whole text.
  std::string whole;
  bool read_whole = debug || (!to_stream && source != kStandardInput && same_file(source, output));
  if (read_whole) {
    for (std::string_view piece = reader.next(); !piece.empty(); piece = reader.next()) {
      whole.append(piece);
    }
    if (reader.failed()) {
      report(err, shown, reason(errno));
      return 1;
    }
    if (holds_nul(whole)) {
      report(err, shown, kBinaryInput);
      return 1;
    }
    reader.close();
  }
  TextWriter writer;
  if (to_stream) {
    writer.attach(out);
  } else if (is_directory(output)) {
    report(err, output, reason(EISDIR));
    return 1;
  } else {
    errno = 0;
    if (!writer.open(output)) {
      report(err, output, reason(errno));
      return 1;
    }
  }
  Instrumenter state;
  instrument_begin(state);
  std::string text;
  auto convert = [&](std::string_view piece) {
    text.clear();
    instrument_feed(state, piece, text);
    writer.write(text);
  };
  std::string failure;
  std::string about = shown;
  if (debug) {
    writer.write(debug_work(whole).text);
  } else if (read_whole) {
    convert(whole);
  } else {
    for (std::string_view piece = reader.next(); !piece.empty(); piece = reader.next()) {
      if (holds_nul(piece)) {
        failure = kBinaryInput;
        break;
      }
      convert(piece);
    }
    if (reader.failed()) failure = reason(errno);
  }
  if (failure.empty()) {
    text.clear();
    instrument_end(state, text);
    writer.write(text);
    errno = 0;
    if (!writer.close()) {
      failure = reason(errno);
      about = target;
    }
  } else {
    writer.close();
  }
  if (failure.empty()) return 0;
  if (!to_stream) discard_partial(output);
  report(err, about, failure);
  return 1;
}

int run_depth(const std::string &file, std::FILE *out, std::FILE *err) {
  std::string shown = shown_name(file);
  TextReader reader;
  std::string why;
  if (!open_input(file, reader, why)) {
    report(err, shown, why);
    return 2;
  }
  DepthScanner state;
  depth_begin(state);
  std::string rows;
  bool written = true;
  for (std::string_view piece = reader.next(); !piece.empty(); piece = reader.next()) {
    if (holds_nul(piece)) {
      std::fflush(out);
      report(err, shown, kBinaryInput);
      return 2;
    }
    rows.clear();
    depth_feed(state, piece, rows);
    written = written && write_all(out, rows);
  }
  if (reader.failed()) {
    report(err, shown, reason(errno));
    return 2;
  }
  rows.clear();
  depth_end(state, rows);
  written = written && write_all(out, rows) && std::fflush(out) == 0;
  if (!written) {
    report(err, kStandardOutputName, reason(errno));
    return 2;
  }
  return 0;
}

int run_check(const std::vector<std::string> &files, const CheckOptions &options, std::FILE *out,
              std::FILE *err) {
  CheckOutput output(options, out);
  int status = 0;
  for (const std::string &file : files) {
    if (file == kStandardInput || !is_directory(file)) {
      status = std::max(status, check_file(file, options, output, err));
      continue;
    }
    std::vector<std::string> found;
    std::string failed;
    if (!lisp_files_under(file, found, failed)) {
      report(err, failed, reason(errno));
      output.add_failure(failed, reason(errno));
      status = 2;
    }
    for (const std::string &path : found) {
      status = std::max(status, check_file(path, options, output, err));
    }
  }
  if (!output.finish()) {
    report(err, kStandardOutputName, reason(errno));
    status = 2;
  }
  return status;
}

namespace {

// Whether --color=auto colours `stream`: a terminal, unless NO_COLOR is set or the terminal
// is a dumb one. Windows consoles are left plain.
bool colour_wanted(std::FILE *stream) {
#ifdef _WIN32
  (void)stream;
  return false;
#else
  const char *no_color = std::getenv("NO_COLOR");
  const char *term = std::getenv("TERM");
  if (no_color != nullptr && *no_color != '\0') return false;
  if (term != nullptr && std::strcmp(term, "dumb") == 0) return false;
  return qv_platform::is_terminal(stream);
#endif
}

}  // namespace

int tool_main(int argc, char **argv) {
  CLI::App app{"Checks and instruments LISP sources the way the qv add-on does.", "qv"};
  app.set_version_flag("--version", std::string("qv ") + QV_VERSION);
  app.require_subcommand(1);

  std::string source;
  std::string output = kWorkFile;
  CLI::App *instrument =
      app.add_subcommand("instrument", "Write the instrumented copy of SOURCE (as qvload does)");
  instrument->add_option("SOURCE", source, "LISP source file; - for standard input")->required();
  instrument->add_option("-o,--output", output, "Output file; - for standard output")
      ->capture_default_str();
  bool debug = false;
  instrument->add_flag("--debug", debug, "Write the debugger's work file (as qvprepare does)");

  std::string listed;
  CLI::App *depth =
      app.add_subcommand("depth", "Print the depth listing of FILE, one row per line");
  depth->add_option("FILE", listed, "LISP source file; - for standard input")->required();

  std::vector<std::string> checked;
  std::string color = "auto";
  std::string format = "text";
  CLI::App *check = app.add_subcommand(
      "check", "Report unbalanced parentheses and strings, pointing at the likely culprit");
  check->add_option("FILE", checked, "LISP source files; - for standard input")->required();
  // "--color" alone means always, as in gcc and ls; its value only goes with '=', so that
  // "--color FILE" checks FILE.
  check
      ->add_flag("--color{always},--colour{always}", color,
                 "Colour the diagnostics: auto, always or never (--color alone: always)")
      ->check(CLI::IsMember({"auto", "always", "never"}))
      ->capture_default_str();
  check->add_option("--format", format, "text (gcc's shape) or json")
      ->check(CLI::IsMember({"text", "json"}))
      ->capture_default_str();

  CLI::App *dap = app.add_subcommand(
      "dap", "Serve an editor's debugger (Debug Adapter Protocol on standard input and output)");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp &e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp &e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion &e) {
    return app.exit(e);
  } catch (const CLI::ParseError &e) {
    // A word where the command belongs is reported as such, not as a missing command.
    std::vector<std::string> rest = app.remaining();
    bool unknown_command = app.get_subcommands().empty() && !rest.empty() && rest[0][0] != '-';
    std::string message = unknown_command ? "unknown command: " + rest[0] : e.what();
    std::fprintf(stderr, "qv: %s\nRun 'qv --help' for more information.\n", message.c_str());
    return 2;
  }

  if (*instrument) return run_instrument(source, output, stdout, stderr, debug);
  if (*dap) return dap::run_adapter(stdin, stdout);
  if (*depth) return run_depth(listed, stdout, stderr);
  CheckOptions options;
  options.json = format == "json";
  options.color = color == "always" || (color == "auto" && colour_wanted(stdout));
  return run_check(checked, options, stdout, stderr);
}

}  // namespace qv
