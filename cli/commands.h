// The subcommands of the command-line tool, each a function from arguments and output
// streams to the program's exit status. They stream their files: memory does not grow with
// the input's size.
//
// Every subcommand takes "-" for standard input (named "<stdin>" in its messages). An input
// that cannot be read is reported on `err` as "qv: FILE: REASON", REASON the system's own
// ("No such file or directory", "Is a directory"); a binary file (one with a NUL byte) as
// "qv: FILE: binary file (holds NUL bytes), skipped".
//
// Contracts:
// - run_instrument(source, output, out, err, debug): writes the work file's bytes for
//   `source` (exactly what qvload writes; with `debug`, what qvprepare writes, the
//   debugger's work file, made of the whole text at once) to the file `output`, or to `out`
//   when `output` is "-". 0 on success; on failure one line "qv: FILE: REASON" on `err`
//   (FILE the file it concerns, "standard output" for `out`), no partial output file left
//   behind, and 1.
// - run_depth(file, out, err): the depth listing's rows of `file`, each ended by "\n", on
//   `out`. 0 on success; 2 when the file cannot be read or is binary (rows of the pieces
//   read before a NUL byte was met stay written).
// - run_check(files, options, out, err): the balance diagnostics of each file on `out`,
//   nothing for a balanced file: in gcc's shape with the source line and a caret (in colour
//   when options.color), or with options.json one JSON array of objects for the whole run,
//   where a file that cannot be checked also has its object (line and column 0, its reason
//   as the message). A folder stands for the ".lsp" files (any case) in it and its
//   subfolders, in the order of their paths. 0 when every file balances (warnings alone do
//   not fail a file), 1 when any does not, 2 when any cannot be read or is binary (the other
//   files are still checked).
#ifndef QV_CLI_COMMANDS_H
#define QV_CLI_COMMANDS_H

#include <cstdio>
#include <string>
#include <vector>

namespace qv {

// Name standing for standard output as the instrument subcommand's output.
extern const char kStandardOutput[];
// Message for a binary input.
extern const char kBinaryInput[];

struct CheckOptions {
  bool json = false;   // JSON instead of text
  bool color = false;  // ANSI colours in text
};

int run_instrument(const std::string &source, const std::string &output, std::FILE *out,
                   std::FILE *err, bool debug = false);
int run_depth(const std::string &file, std::FILE *out, std::FILE *err);
int run_check(const std::vector<std::string> &files, const CheckOptions &options, std::FILE *out,
              std::FILE *err);

// The whole program: parses the command line and runs a subcommand. Help and version go
// to standard output with status 0; usage errors to standard error with status 2.
int tool_main(int argc, char **argv);

}  // namespace qv

#endif  // QV_CLI_COMMANDS_H
