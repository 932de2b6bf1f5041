// Files and folders: the vl-file- and vl-filename- functions, vl-directory-files, vl-mkdir
// (see builtins.h). A backslash separates folders in every name; with Environment::files
// off, nothing is touched and each function answers nil (vl-filename- functions, which only
// take names apart, still work). Contracts:
//
//   (vl-file-copy FROM TO [APPEND])  copies (or appends) FROM to TO; the bytes copied, nil
//                                    when FROM cannot be read or TO exists (without APPEND).
//   (vl-file-delete NAME)            T when the file was deleted, else nil.
//   (vl-file-rename OLD NEW)         T when renamed; nil when NEW exists or OLD does not.
//   (vl-file-size NAME)              the size in bytes, 0 for a folder, nil when none.
//   (vl-file-systime NAME)           when it was last changed, local time: (YEAR MONTH
//                                    WEEKDAY DAY HOURS MINUTES SECONDS 0), WEEKDAY 0 for a
//                                    Sunday; nil when none.
//   (vl-file-directory-p NAME)       T for a folder.
//   (vl-filename-base NAME)          the name without its folder and extension.
//   (vl-filename-directory NAME)     the folder part, without its last separator ("" when
//                                    none).
//   (vl-filename-extension NAME)     the extension with its dot, nil when none.
//   (vl-filename-mktemp [PATTERN [FOLDER [EXT]]])  a name of a file that does not exist:
//                                    the pattern's base (default "$VL~~") and a number of
//                                    three digits, in FOLDER (default: the temporary folder).
//   (vl-directory-files [FOLDER [PATTERN [WHICH]]])  the names in FOLDER (default: the
//                                    current one) matching PATTERN (wildcards * and ?, any
//                                    case; default all), sorted; WHICH -1 folders only
//                                    ("." and ".." first), 1 files only, 0 both. nil when
//                                    none.
//   (vl-mkdir NAME)                  T when the folder was made, else nil.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "standin/lisp/builtins.h"

namespace lisp {
namespace {

namespace fs = std::filesystem;

// The name as a path of this platform, or none when files are off.
bool file_name(Interp &in, const Value &v, std::string *out) {
  *out = native_path(want_str(v));
  return in.env().files && !out->empty();
}

bool exists(const std::string &path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

Value b_file_copy(Interp &in, Value *a, int n) {
  std::string from, to;
  bool ok_from = file_name(in, a[0], &from);
  bool ok_to = file_name(in, a[1], &to);
  if (!ok_from || !ok_to) return Value();
  bool append = n > 2 && !a[2].is_nil();
  if (!append && exists(to)) return Value();
  std::FILE *src = std::fopen(from.c_str(), "rb");
  if (src == nullptr) return Value();
  std::FILE *dst = std::fopen(to.c_str(), append ? "ab" : "wb");
  if (dst == nullptr) {
    std::fclose(src);
    return Value();
  }
  std::size_t total = 0;
  char buf[65536];
  for (;;) {
    std::size_t got = std::fread(buf, 1, sizeof buf, src);
    if (got == 0) break;
    std::fwrite(buf, 1, got, dst);
    total += got;
    in.charge(got);
  }
  std::fclose(src);
  std::fclose(dst);
  return Value::integer(static_cast<std::int32_t>(std::min<std::size_t>(total, 0x7fffffff)));
}

Value b_file_delete(Interp &in, Value *a, int) {
  std::string name;
  if (!file_name(in, a[0], &name)) return Value();
  std::error_code ec;
  if (!fs::is_regular_file(name, ec)) return Value();
  return truth(in, fs::remove(name, ec));
}

Value b_file_rename(Interp &in, Value *a, int) {
  std::string from, to;
  bool ok_from = file_name(in, a[0], &from);
  bool ok_to = file_name(in, a[1], &to);
  if (!ok_from || !ok_to || !exists(from) || exists(to)) return Value();
  std::error_code ec;
  fs::rename(from, to, ec);
  return truth(in, !ec);
}

Value b_file_size(Interp &in, Value *a, int) {
  std::string name;
  if (!file_name(in, a[0], &name)) return Value();
  std::error_code ec;
  if (fs::is_directory(name, ec)) return Value::integer(0);
  std::uintmax_t size = fs::file_size(name, ec);
  if (ec) return Value();
  return Value::integer(static_cast<std::int32_t>(std::min<std::uintmax_t>(size, 0x7fffffff)));
}

Value b_file_systime(Interp &in, Value *a, int) {
  std::string name;
  if (!file_name(in, a[0], &name)) return Value();
  struct stat st;
  if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Value();
  std::time_t t = st.st_mtime;
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  in.need_room();
  return make_list({Value::integer(tm.tm_year + 1900), Value::integer(tm.tm_mon + 1),
                    Value::integer(tm.tm_wday), Value::integer(tm.tm_mday),
                    Value::integer(tm.tm_hour), Value::integer(tm.tm_min),
                    Value::integer(tm.tm_sec), Value::integer(0)});
}

Value b_directory_p(Interp &in, Value *a, int) {
  std::string name;
  if (!file_name(in, a[0], &name)) return Value();
  std::error_code ec;
  return truth(in, fs::is_directory(name, ec));
}

// Where the last folder separator (either kind) or drive colon of name is, npos if none.
std::size_t last_separator(const std::string &name) {
  std::size_t sep = name.find_last_of("/\\");
  if (sep == std::string::npos && name.size() > 1 && name[1] == ':') return 1;
  return sep;
}

// The file part of name (after its folder).
std::string file_part(const std::string &name) {
  std::size_t sep = last_separator(name);
  return sep == std::string::npos ? name : name.substr(sep + 1);
}

// Where the extension's dot is in a file part, npos if none.
std::size_t extension_dot(const std::string &file) {
  std::size_t dot = file.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? std::string::npos : dot;
}

Value b_filename_base(Interp &in, Value *a, int) {
  in.need_room();
  std::string file = file_part(want_str(a[0]));
  return Value::string(file.substr(0, extension_dot(file)));
}

Value b_filename_directory(Interp &in, Value *a, int) {
  in.need_room();
  const std::string &name = want_str(a[0]);
  std::size_t sep = last_separator(name);
  if (sep == std::string::npos) return Value::string("");
  // Keep "c:" whole; a folder's separator goes.
  return Value::string(name.substr(0, name[sep] == ':' ? sep + 1 : sep));
}

Value b_filename_extension(Interp &in, Value *a, int) {
  in.need_room();
  std::string file = file_part(want_str(a[0]));
  std::size_t dot = extension_dot(file);
  if (dot == std::string::npos) return Value();
  return Value::string(file.substr(dot));
}

std::string temp_folder() {
  for (const char *var : {"TMP", "TEMP", "TMPDIR"}) {
    const char *v = std::getenv(var);
    if (v != nullptr && *v != '\0') return v;
  }
  return "/tmp";
}

Value b_filename_mktemp(Interp &in, Value *a, int n) {
  std::string pattern = n > 0 && !a[0].is_nil() ? want_str(a[0]) : std::string();
  std::string folder = n > 1 && !a[1].is_nil() ? want_str(a[1]) : std::string();
  std::string ext = n > 2 && !a[2].is_nil() ? want_str(a[2]) : std::string();
  std::string file = file_part(pattern);
  std::size_t dot = extension_dot(file);
  std::string base = file.substr(0, dot);
  if (ext.empty() && dot != std::string::npos) ext = file.substr(dot);
  if (base.empty()) base = "$VL~~";
  if (folder.empty()) {
    std::size_t sep = last_separator(pattern);
    folder = sep != std::string::npos ? pattern.substr(0, sep) : temp_folder();
  }
  char last = folder.empty() ? '/' : folder.back();
  if (last != '/' && last != '\\') folder += '/';
  in.need_room();
  for (int i = 1; i < 1000; ++i) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03d", i);
    std::string name = folder + base + digits + ext;
    if (!in.env().files || !exists(native_path(name))) return Value::string(name);
  }
  return Value();
}

// Whether name matches a file pattern: * any run, ? any one character, any case; "*.*"
// matches every name.
bool file_match(const std::string &pattern, const std::string &name) {
  if (pattern == "*.*" || pattern == "*") return true;
  auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  std::vector<char> row(name.size() + 1, 0), next(name.size() + 1, 0);
  row[0] = 1;
  for (char p : pattern) {
    std::fill(next.begin(), next.end(), 0);
    for (std::size_t j = 0; j <= name.size(); ++j) {
      if (p == '*') {
        next[j] = static_cast<char>(row[j] || (j > 0 && next[j - 1]));
      } else if (j > 0) {
        next[j] = static_cast<char>(row[j - 1] && (p == '?' || low(p) == low(name[j - 1])));
      }
    }
    row.swap(next);
  }
  return row[name.size()] != 0;
}

Value b_directory_files(Interp &in, Value *a, int n) {
  std::string folder = n > 0 && !a[0].is_nil() ? native_path(want_str(a[0])) : ".";
  std::string pattern = n > 1 && !a[1].is_nil() ? want_str(a[1]) : "*.*";
  std::int32_t which = n > 2 && !a[2].is_nil() ? want_int(a[2]) : 0;
  if (!in.env().files) return Value();
  if (folder.empty()) folder = ".";
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return Value();
  std::vector<std::string> names;
  if (which <= 0) {
    for (const char *dot : {".", ".."}) {
      if (file_match(pattern, dot)) names.push_back(dot);
    }
  }
  std::vector<std::string> found;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    in.charge(16);
    bool dir = it->is_directory(ec);
    if ((dir && which > 0) || (!dir && which < 0)) continue;
    std::string name = it->path().filename().string();
    if (file_match(pattern, name)) found.push_back(std::move(name));
  }
  std::sort(found.begin(), found.end());
  names.insert(names.end(), found.begin(), found.end());
  in.need_room();
  std::vector<Value> out;
  for (std::string &s : names) out.push_back(Value::string(std::move(s)));
  return make_list(std::move(out));
}

Value b_mkdir(Interp &in, Value *a, int) {
  std::string name;
  if (!file_name(in, a[0], &name)) return Value();
  std::error_code ec;
  return truth(in, fs::create_directory(name, ec));
}

const Subr kFiles[] = {
    {"vl-file-copy", b_file_copy, nullptr, 2, 3},
    {"vl-file-delete", b_file_delete, nullptr, 1, 1},
    {"vl-file-rename", b_file_rename, nullptr, 2, 2},
    {"vl-file-size", b_file_size, nullptr, 1, 1},
    {"vl-file-systime", b_file_systime, nullptr, 1, 1},
    {"vl-file-directory-p", b_directory_p, nullptr, 1, 1},
    {"vl-filename-base", b_filename_base, nullptr, 1, 1},
    {"vl-filename-directory", b_filename_directory, nullptr, 1, 1},
    {"vl-filename-extension", b_filename_extension, nullptr, 1, 1},
    {"vl-filename-mktemp", b_filename_mktemp, nullptr, 0, 3},
    {"vl-directory-files", b_directory_files, nullptr, 0, 3},
    {"vl-mkdir", b_mkdir, nullptr, 1, 1},
};

}  // namespace

SubrTable file_builtins() { return {kFiles, sizeof kFiles / sizeof kFiles[0]}; }

}  // namespace lisp
