// The values of the host's LISP: one small tagged value type and the objects it points to.
//
// A Value is a tag and one machine word: nil, a 32-bit integer, a real, a symbol, a
// built-in function, or a counted object (string, cons cell, user function, application
// function, open file). Counted objects are shared by reference counting and freed when the
// last Value lets go of them; freeing walks long lists and deep nesting with a work list of
// its own, so no structure is too long or too deep to free. Lists hold no cycles: the
// dialect cannot change a cons cell once built, and symbols (the only way back to a
// structure) are not counted.
//
// Symbols are interned in a SymbolTable, case folded: the print name is the ASCII upper case
// of the name as read, and every spelling of it gives the same Symbol. A symbol has one
// value slot, which also holds the function a name stands for (defun sets it).
#ifndef QV_STANDIN_LISP_VALUE_H
#define QV_STANDIN_LISP_VALUE_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lisp {

enum class Tag : std::uint8_t {
  // Not counted.
  kNil,
  kInt,
  kReal,
  kSym,
  kSubr,
  // Counted objects (kStr and after).
  kStr,
  kCons,
  kUsubr,
  kExt,
  kFile,
  kCaught  // the error object of vl-catch-all-apply
};

struct Object {
  std::uint32_t refs = 1;  // Values pointing here
};

struct Symbol;
struct Subr;
struct Str;
struct Cons;
struct Usubr;
struct Ext;
struct File;
struct Caught;

// Frees an object whose count reached zero, and whatever only it held.
void destroy(Tag tag, Object *object);

class Value {
 public:
  Value() { word_.object = nullptr; }
  Value(const Value &v) : tag_(v.tag_), word_(v.word_) { retain(); }
  Value(Value &&v) noexcept : tag_(v.tag_), word_(v.word_) { v.tag_ = Tag::kNil; }
  Value &operator=(const Value &v) {
    v.retain();
    release();
    tag_ = v.tag_;
    word_ = v.word_;
    return *this;
  }
  Value &operator=(Value &&v) noexcept {
    if (this != &v) {
      release();
      tag_ = v.tag_;
      word_ = v.word_;
      v.tag_ = Tag::kNil;
    }
    return *this;
  }
  ~Value() { release(); }
  // Trades contents with v (no count changes).
  void swap(Value &v) noexcept {
    std::swap(tag_, v.tag_);
    std::swap(word_, v.word_);
  }

  static Value integer(std::int32_t n) {
    Value v;
    v.tag_ = Tag::kInt;
    v.word_.integer = n;
    return v;
  }
  static Value real(double d) {
    Value v;
    v.tag_ = Tag::kReal;
    v.word_.real = d;
    return v;
  }
  static Value symbol(Symbol *s) {
    Value v;
    v.tag_ = Tag::kSym;
    v.word_.symbol = s;
    return v;
  }
  static Value subr(const Subr *f) {
    Value v;
    v.tag_ = Tag::kSubr;
    v.word_.subr = f;
    return v;
  }
  // Takes over a new object (count 1) of the given tag.
  static Value adopt(Tag tag, Object *object) {
    Value v;
    v.tag_ = tag;
    v.word_.object = object;
    return v;
  }
  static Value string(std::string text);
  static Value cons(Value car, Value cdr);

  Tag tag() const { return tag_; }
  bool is_nil() const { return tag_ == Tag::kNil; }
  bool is_int() const { return tag_ == Tag::kInt; }
  bool is_real() const { return tag_ == Tag::kReal; }
  bool is_number() const { return tag_ == Tag::kInt || tag_ == Tag::kReal; }
  bool is_sym() const { return tag_ == Tag::kSym; }
  bool is_str() const { return tag_ == Tag::kStr; }
  bool is_cons() const { return tag_ == Tag::kCons; }
  // nil or a cons cell.
  bool is_list() const { return tag_ == Tag::kNil || tag_ == Tag::kCons; }

  std::int32_t as_int() const { return word_.integer; }
  double as_real() const { return word_.real; }
  // The number as a real (integer or real).
  double number() const { return tag_ == Tag::kInt ? word_.integer : word_.real; }
  Symbol *sym() const { return word_.symbol; }
  const Subr *subr() const { return word_.subr; }
  Str *str() const { return reinterpret_cast<Str *>(word_.object); }
  Cons *cons() const { return reinterpret_cast<Cons *>(word_.object); }
  Usubr *usubr() const { return reinterpret_cast<Usubr *>(word_.object); }
  Ext *ext() const { return reinterpret_cast<Ext *>(word_.object); }
  File *file() const { return reinterpret_cast<File *>(word_.object); }
  Caught *caught() const { return reinterpret_cast<Caught *>(word_.object); }
  inline const std::string &text() const;  // kStr only

  // Same object or same immediate value (eq).
  bool same(const Value &v) const {
    if (tag_ != v.tag_) return false;
    switch (tag_) {
      case Tag::kNil:
        return true;
      case Tag::kInt:
        return word_.integer == v.word_.integer;
      case Tag::kReal:
        return word_.real == v.word_.real;
      case Tag::kSym:
        return word_.symbol == v.word_.symbol;
      case Tag::kSubr:
        return word_.subr == v.word_.subr;
      default:
        return word_.object == v.word_.object;
    }
  }

  // Empties this value. When it held the last reference to an object, hands the object
  // over in *tag and *object (to be freed by the caller) and returns true.
  bool release_deferred(Tag *tag, Object **object) {
    if (counted() && word_.object->refs == 1) {
      *tag = tag_;
      *object = word_.object;
      tag_ = Tag::kNil;
      return true;
    }
    release();
    tag_ = Tag::kNil;
    return false;
  }

 private:
  bool counted() const { return tag_ >= Tag::kStr; }
  void retain() const {
    if (counted()) ++word_.object->refs;
  }
  void release() {
    if (counted() && --word_.object->refs == 0) destroy(tag_, word_.object);
  }

  Tag tag_ = Tag::kNil;
  union Word {
    std::int32_t integer;
    double real;
    Symbol *symbol;
    const Subr *subr;
    Object *object;
  } word_;
};

struct Str : Object {
  std::string text;
};

inline const std::string &Value::text() const { return str()->text; }

// Whether two strings hold the same text: short ones (the usual keys) compared here a word
// at a time, without a library call.
inline bool same_text(const std::string &a, const std::string &b) {
  std::size_t n = a.size();
  if (n != b.size()) return false;
  const char *x = a.data(), *y = b.data();
  auto word8 = [](const char *p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  };
  auto word4 = [](const char *p) {
    std::uint32_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  };
  // Two loads that overlap cover the text.
  if (n >= 8 && n <= 16) return word8(x) == word8(y) && word8(x + n - 8) == word8(y + n - 8);
  if (n >= 4 && n < 8) return word4(x) == word4(y) && word4(x + n - 4) == word4(y + n - 4);
  if (n < 4) {
    for (std::size_t i = 0; i < n; ++i) {
      if (x[i] != y[i]) return false;
    }
    return true;
  }
  return std::memcmp(x, y, n) == 0;
}

struct Cons : Object {
  Value car;
  Value cdr;
};

struct Symbol {
  std::string name;  // print name: ASCII upper case
  Value value;       // nil when unbound
};

class Interp;
// A built-in. Ordinary built-ins get their evaluated arguments (args[0..n-1]); special
// forms get the unevaluated argument list. min/max bound the argument count (max -1: any).
using SubrFn = Value (*)(Interp &interp, Value *args, int n);
using SpecialFn = Value (*)(Interp &interp, const Value &args);
struct Subr {
  const char *name;   // LISP name, lower case
  SubrFn fn;          // null for a special form
  SpecialFn special;  // null for an ordinary built-in
  int min;            // fewest arguments
  int max;            // most arguments, -1 for any number
};

// The body of a user function prepared for running (see eval.cpp); freed by free_code.
struct Code;
void free_code(Code *code);

// A user function: from defun, lambda or a list applied as a function.
struct Usubr : Object {
  Symbol *name = nullptr;        // null for a lambda
  std::vector<Symbol *> params;  // bound to the arguments
  std::vector<Symbol *> locals;  // after "/": bound to nil
  Value body;                    // list of forms
  bool traced = false;           // (trace NAME): calls and results are shown
  Code *code = nullptr;          // body prepared on the second call; null before
  int calls = 0;                 // calls before the body was prepared
};

// A function the application defined (sds_defun): calls become requests to it.
struct Ext : Object {
  Symbol *name = nullptr;
  int code = 0;
};

// A file opened by (open NAME MODE). Text the Windows way: CR LF ends a line on reading,
// control-Z ends the input, and a line feed is written as CR LF.
struct File : Object {
  std::FILE *stream = nullptr;  // null once closed
  bool writing = false;
  std::string name;
  int peeked = -2;      // a byte read ahead, -1 at the end, -2 none
  bool at_end = false;  // control-Z or the end was met
  ~File();
};

// An error that vl-catch-all-apply caught, with its message.
struct Caught : Object {
  std::string message;
};

// Interned symbols.
class SymbolTable {
 public:
  SymbolTable() = default;
  SymbolTable(const SymbolTable &) = delete;
  SymbolTable &operator=(const SymbolTable &) = delete;
  // The symbol of that name (any case), created unbound when new.
  Symbol *intern(std::string_view name);
  // The symbol of that name, or null when never interned.
  Symbol *find(std::string_view name) const;
  // Every symbol (for clean-up and listings), in no particular order.
  std::vector<Symbol *> all() const;
  // Unbinds every symbol, so values that point at each other through symbols are freed.
  void clear_values();

 private:
  std::unordered_map<std::string, std::unique_ptr<Symbol>> table_;  // upper-case name ->
};

// ASCII upper case.
std::string upper(std::string_view text);

// Cons cells, and bytes of strings, alive in all values: the evaluator refuses to build
// more past its limits (see builtins.h). Counted without locking: values are made and
// freed by one thread at a time.
std::size_t live_cells();
std::size_t live_string_bytes();

// Builds a list of the values.
Value make_list(std::vector<Value> items);
// The elements of a proper list, or of a dotted list without its last cdr.
std::vector<Value> list_items(const Value &list);

}  // namespace lisp

#endif  // QV_STANDIN_LISP_VALUE_H
