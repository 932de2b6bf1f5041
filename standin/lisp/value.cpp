// The values of the host's LISP (see value.h).
#include "standin/lisp/value.h"

#include <tuple>

namespace lisp {
namespace {

// Objects waiting to be freed: a few on the stack, more on the heap.
class Pending {
 public:
  bool empty() const { return n_ == 0 && more_.empty(); }
  void push(Tag tag, Object *object) {
    if (n_ < kSmall) {
      small_[n_++] = {tag, object};
    } else {
      more_.emplace_back(tag, object);
    }
  }
  std::pair<Tag, Object *> pop() {
    if (!more_.empty()) {
      auto top = more_.back();
      more_.pop_back();
      return top;
    }
    return small_[--n_];
  }

 private:
  static constexpr std::size_t kSmall = 16;
  std::pair<Tag, Object *> small_[kSmall];
  std::size_t n_ = 0;
  std::vector<std::pair<Tag, Object *>> more_;
};

// Cons cells and strings come from free lists of their own: a program makes and drops them
// all the time. The blocks are kept for reuse, never returned. Sanitizer builds use the
// heap, so that a use after free is still caught.
#if defined(__SANITIZE_ADDRESS__)
#define QV_LISP_POOLS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_LISP_POOLS 0
#endif
#endif
#ifndef QV_LISP_POOLS
#define QV_LISP_POOLS 1
#endif

template <typename T>
class Pool {
 public:
  template <typename... Args>
  T *make(Args &&...args) {
#if QV_LISP_POOLS
    if (free_ == nullptr) grow();
    Slot *slot = free_;
    free_ = slot->next;
    return new (slot) T(std::forward<Args>(args)...);
#else
    return new T(std::forward<Args>(args)...);
#endif
  }
  void free(T *object) {
#if QV_LISP_POOLS
    object->~T();
    Slot *slot = reinterpret_cast<Slot *>(object);
    slot->next = free_;
    free_ = slot;
#else
    delete object;
#endif
  }

 private:
  union Slot {
    Slot *next;
    alignas(T) unsigned char bytes[sizeof(T)];
  };
  void grow() {
    constexpr std::size_t kBlock = 1024;
    auto *block = static_cast<Slot *>(::operator new(sizeof(Slot) * kBlock));
    for (std::size_t i = 0; i < kBlock; ++i) {
      block[i].next = free_;
      free_ = &block[i];
    }
  }
  Slot *free_ = nullptr;
};

Pool<Cons> &cons_pool() {
  static Pool<Cons> *pool = new Pool<Cons>();  // never destroyed: values may outlive exit
  return *pool;
}
Pool<Str> &str_pool() {
  static Pool<Str> *pool = new Pool<Str>();
  return *pool;
}

std::size_t cells = 0;         // cons cells alive
std::size_t string_bytes = 0;  // bytes of the strings alive

// Lets go of v without recursion: an object whose last reference it was is queued.
void drop(Value *v, Pending *pending) {
  Tag tag;
  Object *object;
  if (v->release_deferred(&tag, &object)) pending->push(tag, object);
}

// Frees one object; what only it held is queued, except the rest of a list, which is
// returned in *next (true) to be freed at once.
bool free_one(Tag tag, Object *o, Pending *pending, Tag *next_tag, Object **next) {
  switch (tag) {
    case Tag::kStr:
      string_bytes -= static_cast<Str *>(o)->text.size();
      str_pool().free(static_cast<Str *>(o));
      return false;
    case Tag::kCons: {
      auto *c = static_cast<Cons *>(o);
      drop(&c->car, pending);
      bool more = c->cdr.release_deferred(next_tag, next);
      cons_pool().free(c);
      --cells;
      return more;
    }
    case Tag::kUsubr: {
      auto *u = static_cast<Usubr *>(o);
      free_code(u->code);
      drop(&u->body, pending);
      delete u;
      return false;
    }
    case Tag::kExt:
      delete static_cast<Ext *>(o);
      return false;
    case Tag::kFile:
      delete static_cast<File *>(o);
      return false;
    case Tag::kCaught:
      delete static_cast<Caught *>(o);
      return false;
    default:
      return false;
  }
}

}  // namespace

void destroy(Tag tag, Object *object) {
  Pending pending;
  for (;;) {
    if (free_one(tag, object, &pending, &tag, &object)) continue;
    if (pending.empty()) return;
    std::tie(tag, object) = pending.pop();
  }
}

Value Value::string(std::string text) {
  auto *s = str_pool().make();
  s->text = std::move(text);
  string_bytes += s->text.size();
  return adopt(Tag::kStr, s);
}

Value Value::cons(Value car, Value cdr) {
  auto *c = cons_pool().make();
  c->car = std::move(car);
  c->cdr = std::move(cdr);
  ++cells;
  return adopt(Tag::kCons, c);
}

std::size_t live_cells() { return cells; }
std::size_t live_string_bytes() { return string_bytes; }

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
