// The dialect's own functions: the built-in functions and special forms of AutoLISP and its
// Visual LISP extensions, by name. A name not found here is the program's own, or a
// library's the program loads.
//
// Names only: what a name takes (its arguments) is not known here. Pure: no host calls.
#ifndef QV_DIALECT_CATALOG_H
#define QV_DIALECT_CATALOG_H

#include <cstddef>
#include <string_view>

namespace qv {

// True when `name` names one of the dialect's functions, in any case: a listed built-in or
// special form (car, setq, vl-sort, entget, ...), or a member of a family known by its
// prefix and too large to list: "vla-", "vlax-", "vlr-" (the ActiveX and reactor
// functions), "acet-" (the Express Tools) and "dos_" (DOSLib). A prefix alone is no name.
bool is_dialect_function(std::string_view name);

// How many names are listed, the families by prefix apart.
std::size_t dialect_function_count();

}  // namespace qv

#endif  // QV_DIALECT_CATALOG_H
