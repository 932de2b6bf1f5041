// The values of the host's LISP (see value.h).
#include "standin/lisp/value.h"

namespace lisp {
namespace {

using Pending = std::vector<std::pair<Tag, Object *>>;

std::size_t cells = 0;         // cons cells alive
std::size_t string_bytes = 0;  // bytes of the strings alive

// Lets go of v without recursion: an object whose last reference it was is queued.
void drop(Value *v, Pending *pending) {
  Tag tag;
  Object *object;
  if (v->release_deferred(&tag, &object)) pending->emplace_back(tag, object);
}

// Frees one object; what only it held is queued.
void free_one(Tag tag, Object *o, Pending *pending) {
  switch (tag) {
    case Tag::kStr:
      string_bytes -= static_cast<Str *>(o)->text.size();
      delete static_cast<Str *>(o);
      break;
    case Tag::kCons: {
      auto *c = static_cast<Cons *>(o);
      drop(&c->car, pending);
      drop(&c->cdr, pending);
      delete c;
      --cells;
      break;
    }
    case Tag::kUsubr: {
      auto *u = static_cast<Usubr *>(o);
      drop(&u->body, pending);
      delete u;
      break;
    }
    case Tag::kExt:
      delete static_cast<Ext *>(o);
      break;
    case Tag::kFile:
      delete static_cast<File *>(o);
      break;
    case Tag::kCaught:
      delete static_cast<Caught *>(o);
      break;
    default:
      break;
  }
}

}  // namespace

void destroy(Tag tag, Object *object) {
  Pending pending;  // empty: allocates only when a child dies with its parent
  for (;;) {
    free_one(tag, object, &pending);
    if (pending.empty()) return;
    tag = pending.back().first;
    object = pending.back().second;
    pending.pop_back();
  }
}

Value Value::string(std::string text) {
  auto *s = new Str();
  s->text = std::move(text);
  string_bytes += s->text.size();
  return adopt(Tag::kStr, s);
}

Value Value::cons(Value car, Value cdr) {
  auto *c = new Cons();
  c->car = std::move(car);
  c->cdr = std::move(cdr);
  ++cells;
  return adopt(Tag::kCons, c);
}

std::size_t live_cells() { return cells; }
std::size_t live_string_bytes() { return string_bytes; }

const std::string &Value::text() const { return str()->text; }

bool Value::same(const Value &v) const {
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

File::~File() {
  if (stream != nullptr) std::fclose(stream);
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char &c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

Symbol *SymbolTable::intern(std::string_view name) {
  std::string key = upper(name);
  auto it = table_.find(key);
  if (it != table_.end()) return it->second.get();
  auto symbol = std::make_unique<Symbol>();
  symbol->name = key;
  Symbol *s = symbol.get();
  table_.emplace(std::move(key), std::move(symbol));
  return s;
}

Symbol *SymbolTable::find(std::string_view name) const {
  auto it = table_.find(upper(name));
  return it == table_.end() ? nullptr : it->second.get();
}

std::vector<Symbol *> SymbolTable::all() const {
  std::vector<Symbol *> out;
  out.reserve(table_.size());
  for (const auto &entry : table_) out.push_back(entry.second.get());
  return out;
}

void SymbolTable::clear_values() {
  for (auto &entry : table_) entry.second->value = Value();
}

Value make_list(std::vector<Value> items) {
  Value list;
  for (std::size_t i = items.size(); i-- > 0;) list = Value::cons(std::move(items[i]), list);
  return list;
}

std::vector<Value> list_items(const Value &list) {
  std::vector<Value> out;
  for (const Value *p = &list; p->is_cons(); p = &p->cons()->cdr) out.push_back(p->cons()->car);
  return out;
}

}  // namespace lisp
