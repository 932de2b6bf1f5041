#include "dialect/catalog.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace qv {

namespace {

// The listed names, in lower case and in byte order (checked below), so that a name is
// found by binary search. From the dialect's function reference: its core functions, the
// dialog (DCL) functions, the Visual LISP vl- functions; and every built-in the console's
// LISP (standin/lisp) implements.
// clang-format off
constexpr std::string_view kNames[] = {
     "*", "*pop-error-mode*", "*push-error-using-command*", "*push-error-using-stack*", "+", "-",
     "/", "/=", "1+", "1-", "<", "<=", "=", ">", ">=", "abs", "acad-pop-dbmod", "acad-push-dbmod",
     "acad_colordlg", "acad_helpdlg", "acad_strlsort", "acad_truecolorcli", "acad_truecolordlg",
     "acdimenableupdate", "action_tile", "add_list", "alert", "alloc", "and", "angle", "angtof",
     "angtos", "append", "apply", "arx", "arxload", "arxunload", "ascii", "assoc", "atan", "atof",
     "atoi", "atom", "atoms-family", "autoarxload", "autoload", "boole", "boundp", "caaaar",
     "caaadr", "caaar", "caadar", "caaddr", "caadr", "caar", "cadaar", "cadadr", "cadar", "caddar",
     "cadddr", "caddr", "cadr", "car", "cdaaar", "cdaadr", "cdaar", "cdadar", "cdaddr", "cdadr",
     "cdar", "cddaar", "cddadr", "cddar", "cdddar", "cddddr", "cdddr", "cddr", "cdr", "chr",
     "client_data_tile", "close", "command", "command-s", "cond", "cons", "cos", "cvunit", "defun",
     "defun-q", "defun-q-list-ref", "defun-q-list-set", "dictadd", "dictnext", "dictremove",
     "dictrename", "dictsearch", "dimx_tile", "dimy_tile", "distance", "distof", "done_dialog",
     "dumpallproperties", "end_image", "end_list", "entdel", "entget", "entlast", "entmake",
     "entmakex", "entmod", "entnext", "entsel", "entupd", "eq", "equal", "eval", "exit", "exp",
     "expand", "expt", "fill_image", "findfile", "findtrustedfile", "fix", "float", "foreach",
     "function", "gc", "gcd", "get_attr", "get_tile", "getangle", "getcfg", "getcname", "getcorner",
     "getdist", "getenv", "getfiled", "getint", "getkword", "getorient", "getpoint",
     "getpropertyvalue", "getreal", "getstring", "getvar", "graphscr", "grclear", "grdraw",
     "grread", "grtext", "grvecs", "handent", "help", "if", "initcommandversion", "initdia",
     "initget", "inters", "ispropertyreadonly", "itoa", "lambda", "last", "layerstate-addlayers",
     "layerstate-compare", "layerstate-delete", "layerstate-export", "layerstate-getlastrestored",
     "layerstate-getlayers", "layerstate-getnames", "layerstate-has", "layerstate-import",
     "layerstate-importfromdb", "layerstate-removelayers", "layerstate-rename",
     "layerstate-restore", "layerstate-save", "layoutlist", "length", "list", "listp", "load",
     "load_dialog", "log", "logand", "logior", "lsh", "mapcar", "max", "mem", "member", "menucmd",
     "menugroup", "min", "minusp", "mode_tile", "namedobjdict", "nentsel", "nentselp", "new_dialog",
     "not", "nth", "null", "numberp", "open", "or", "osnap", "polar", "pragma", "prin1", "princ",
     "print", "progn", "prompt", "quit", "quote", "read", "read-char", "read-line", "redraw",
     "regapp", "rem", "repeat", "reverse", "rtos", "set", "set_tile", "setcfg", "setenv",
     "setfunhelp", "setpropertyvalue", "setq", "setvar", "setview", "showhtmlmodalwindow", "sin",
     "slide_image", "snvalid", "sqrt", "ssadd", "ssdel", "ssget", "ssgetfirst", "sslength",
     "ssmemb", "ssname", "ssnamex", "sssetfirst", "start_dialog", "start_image", "start_list",
     "startapp", "strcase", "strcat", "strlen", "subst", "substr", "tablet", "tblnext",
     "tblobjname", "tblsearch", "term_dialog", "terpri", "textbox", "textpage", "textscr", "trace",
     "trans", "type", "unload_dialog", "untrace", "vector_image", "ver", "vl-acad-defun",
     "vl-acad-undefun", "vl-arx-import", "vl-bb-ref", "vl-bb-set", "vl-bt", "vl-catch-all-apply",
     "vl-catch-all-error-message", "vl-catch-all-error-p", "vl-cmdf", "vl-consp",
     "vl-directory-files", "vl-doc-export", "vl-doc-import", "vl-doc-ref", "vl-doc-set", "vl-every",
     "vl-exit-with-error", "vl-exit-with-value", "vl-file-copy", "vl-file-delete",
     "vl-file-directory-p", "vl-file-rename", "vl-file-size", "vl-file-systime", "vl-filename-base",
     "vl-filename-directory", "vl-filename-extension", "vl-filename-mktemp", "vl-get-resource",
     "vl-list*", "vl-list->string", "vl-list-exported-functions", "vl-list-length",
     "vl-list-loaded-vlx", "vl-load-all", "vl-load-com", "vl-load-reactors", "vl-member-if",
     "vl-member-if-not", "vl-mkdir", "vl-position", "vl-prin1-to-string", "vl-princ-to-string",
     "vl-propagate", "vl-registry-delete", "vl-registry-descendents", "vl-registry-read",
     "vl-registry-write", "vl-remove", "vl-remove-if", "vl-remove-if-not", "vl-some", "vl-sort",
     "vl-sort-i", "vl-string->list", "vl-string-elt", "vl-string-left-trim", "vl-string-mismatch",
     "vl-string-position", "vl-string-right-trim", "vl-string-search", "vl-string-subst",
     "vl-string-translate", "vl-string-trim", "vl-symbol-name", "vl-symbol-value", "vl-symbolp",
     "vl-unload-vlx", "vl-vbaload", "vl-vbarun", "vl-vlx-loaded-p", "vlisp-compile", "vports",
     "wcmatch", "while", "write-char", "write-line", "xdroom", "xdsize", "xload", "xunload",
     "zerop", "~",
};
// clang-format on

constexpr bool in_byte_order() {
  for (std::size_t i = 1; i < std::size(kNames); ++i) {
    if (!(kNames[i - 1] < kNames[i])) return false;
  }
  return true;
}
static_assert(in_byte_order(), "the names are kept sorted, each once");

constexpr std::size_t longest() {
  std::size_t n = 0;
  for (std::string_view name : kNames) n = name.size() > n ? name.size() : n;
  return n;
}
static_assert(longest() < 32, "a listed name fits the buffer is_dialect_function folds into");

// The families known by prefix.
constexpr std::array<std::string_view, 5> kPrefixes = {"vla-", "vlax-", "vlr-", "acet-", "dos_"};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool is_dialect_function(std::string_view name) {
  // Folded on the stack: the longest listed name is shorter than the buffer, and a longer
  // name can only be of a family.
  char buffer[32];
  std::size_t size = std::min(name.size(), sizeof buffer);
  for (std::size_t i = 0; i < size; ++i) buffer[i] = lower(name[i]);
  std::string_view folded(buffer, size);
  for (std::string_view prefix : kPrefixes) {
    if (name.size() > prefix.size() && folded.substr(0, prefix.size()) == prefix) return true;
  }
  if (name.size() > sizeof buffer) return false;
  const std::string_view *end = std::end(kNames);
  const std::string_view *at = std::lower_bound(std::begin(kNames), end, folded);
  return at != end && *at == folded;
}

std::size_t dialect_function_count() { return std::size(kNames); }

}  // namespace qv
