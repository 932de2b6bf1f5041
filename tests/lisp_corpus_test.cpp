// Loads every file of the shared corpus of real programs in a plain evaluator (no host, no
// drawing), lists the files that fail and why, and counts them by reason. A file may fail
// because it calls a drawing or COM function while it loads (the console has none), needs a
// function another file of its library defines, does not read (work in progress) or fails
// for its own reasons (notes whose examples fail on purpose); the test fails when a file
// needs a function of the dialect that needs no drawing and the console lacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "standin/lisp/eval.h"
#include "standin/lisp/printer.h"
#include "standin/lisp/stack.h"
#include "tests/work_dir_test.h"

namespace {

namespace fs = std::filesystem;

// Whether NAME (upper case) is a function of the drawing, its dialogs or its objects.
bool drawing_function(const std::string &name) {
  static const char *const kPrefixes[] = {"VLA-", "VLAX-", "VLR-",  "ENT",   "SS",    "TBL",
                                          "DICT", "GR",    "ACAD_", "ACET-", "_TILE", "DCL"};
  for (const char *p : kPrefixes) {
    if (name.compare(0, std::string(p).size(), p) == 0) return true;
  }
  static const char *const kNames[] = {
      "COMMAND",      "COMMAND-S",     "VL-CMDF",     "GETVAR",      "SETVAR",     "GETPOINT",
      "GETCORNER",    "GETDIST",       "GETANGLE",    "GETORIENT",   "NENTSEL",    "NENTSELP",
      "REDRAW",       "TRANS",         "OSNAP",       "TEXTBOX",     "HANDENT",    "REGAPP",
      "NAMEDOBJDICT", "LAYOUTLIST",    "ALERT",       "LOAD_DIALOG", "NEW_DIALOG", "START_DIALOG",
      "DONE_DIALOG",  "UNLOAD_DIALOG", "ACTION_TILE", "SET_TILE",    "GET_TILE",   "MODE_TILE",
      "START_LIST",   "ADD_LIST",      "END_LIST",    "VPORTS",      "MENUCMD",    "SETVIEW",
      "INITDIA",      "GETFILED",      "LOAD_DIALOG"};
  for (const char *n : kNames) {
    if (name == n) return true;
  }
  return false;
}

// Functions of the dialect's reference that need no drawing and that the console lacks
// (doc/console.md lists them): a file that needs one is a failure of this test.
bool absent_function(const std::string &name) {
  static const char *const kAbsent[] = {"ALLOC",
                                        "EXPAND",
                                        "MEM",

                                        "VER",
                                        "STARTAPP",
                                        "HELP",
                                        "SETFUNHELP",
                                        "AUTOLOAD",
                                        "AUTOARXLOAD",
                                        "ARX",
                                        "ARXLOAD",
                                        "ARXUNLOAD",
                                        "XLOAD",
                                        "XUNLOAD",
                                        "GETCFG",
                                        "SETCFG",
                                        "XDROOM",
                                        "XDSIZE",
                                        "VL-REGISTRY-READ",
                                        "VL-REGISTRY-WRITE",
                                        "VL-REGISTRY-DELETE",
                                        "VL-REGISTRY-DESCENDENTS",
                                        "VL-GET-RESOURCE",
                                        "VL-VLX-LOADED-P",
                                        "VL-UNLOAD-VLX",
                                        "VL-LIST-LOADED-VLX",
                                        "VL-LIST-EXPORTED-FUNCTIONS",
                                        "VL-ARX-IMPORT",
                                        "VL-DOC-EXPORT",
                                        "VL-DOC-IMPORT",
                                        "VL-ACAD-DEFUN",
                                        "VL-ACAD-UNDEFUN",
                                        "VL-VBALOAD",
                                        "VL-VBARUN",
                                        "VLISP-COMPILE",
                                        "VL-INIT"};
  for (const char *n : kAbsent) {
    if (name == n) return true;
  }
  return false;
}

// The names the files define with defun or defun-q, upper case.
std::set<std::string> defined_names(const std::vector<std::string> &files) {
  std::set<std::string> names;
  for (const std::string &file : files) {
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::string upper = text;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    // "(" and blanks, DEFUN or DEFUN-Q, blanks, then the name up to a blank or a parenthesis.
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    for (std::size_t at = upper.find('('); at != std::string::npos; at = upper.find('(', at + 1)) {
      std::size_t i = at + 1;
      while (i < upper.size() && blank(upper[i])) ++i;
      if (upper.compare(i, 5, "DEFUN") != 0) continue;
      i += 5;
      if (upper.compare(i, 2, "-Q") == 0) i += 2;
      if (i >= upper.size() || !blank(upper[i])) continue;
      while (i < upper.size() && blank(upper[i])) ++i;
      std::size_t end = i;
      while (end < upper.size() && !blank(upper[end]) && upper[end] != '(' && upper[end] != ')')
        ++end;
      if (end > i) names.insert(upper.substr(i, end - i));
    }
  }
  return names;
}

// "" when the file loads; otherwise the error. load finds other files in the file's own
// folder and in the corpus's top folders, as a support path would.
std::string load_file(const std::string &path, const std::vector<std::string> &dirs) {
  std::string error;
  lisp::run_on_big_stack([&] {
    lisp::Environment env;
    env.write = [](const std::string &) {};
    env.search_dirs = {fs::path(path).parent_path().string() + "/"};
    env.search_dirs.insert(env.search_dirs.end(), dirs.begin(), dirs.end());
    lisp::Interp in(env);
    in.set_step_limit(20000000);
    lisp::Value form = lisp::make_list(
        {lisp::Value::symbol(in.symbols().intern("load")), lisp::Value::string(path)});
    lisp::Interp::Outcome out = in.run(form);
    if (out.kind == lisp::Interp::Outcome::kError) error = out.error;
  });
  return error;
}

class LispCorpus : public WorkDirTest {};

TEST_F(LispCorpus, NoFileNeedsAFunctionTheConsoleLacks) {
  fs::path corpus = fs::path(source_dir()) / ".." / "shared" / "corpus";
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  corpus = fs::canonical(corpus);
  std::vector<std::string> files, dirs;
  for (const auto &entry : fs::directory_iterator(corpus)) {
    if (entry.is_directory()) dirs.push_back(entry.path().string() + "/");
  }
  for (const auto &entry : fs::recursive_directory_iterator(corpus)) {
    std::string ext = entry.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    if (entry.is_regular_file() && ext == ".lsp") files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  std::set<std::string> library = defined_names(files);
  std::map<std::string, int> counts;
  std::vector<std::string> lacking;
  const std::string undefined = "no function definition: ";
  for (const std::string &file : files) {
    std::string error = load_file(file, dirs);
    std::string why;
    if (error.empty()) {
      why = "load";
    } else if (error.compare(0, undefined.size(), undefined) == 0) {
      std::string name = error.substr(undefined.size());
      why = drawing_function(name)  ? "need the drawing"
            : library.count(name)   ? "need another file of the library"
            : absent_function(name) ? "need a function the console lacks"
                                    : "call a name defined nowhere";
      if (absent_function(name)) lacking.push_back(file + ": " + error);
    } else if (error.find("on input") != std::string::npos) {
      why = "do not read";
    } else {
      why = "fail for their own reasons";
    }
    ++counts[why];
    if (!error.empty())
      std::printf("  %s: %s\n", fs::path(file).filename().string().c_str(), error.c_str());
  }
  std::printf("%zu files:", files.size());
  for (const auto &c : counts) std::printf(" %d %s;", c.second, c.first.c_str());
  std::printf("\n");
  for (const std::string &l : lacking) ADD_FAILURE() << l;
}

}  // namespace
