// Reading the arguments the host hands a handler (sds_getargs), as the handlers check them.
#ifndef QV_HOST_ARGS_H
#define QV_HOST_ARGS_H

#include "host/sds.h"

namespace qv {

// The string of an argument node; null when there is no node or it holds no string.
inline const char *string_of(const sds_resbuf *node) {
  return node != nullptr && node->type == SDS_TYPE_STRING ? node->value.string : nullptr;
}

// The string of the arguments when they are exactly one string; null otherwise.
inline const char *single_string(const sds_resbuf *args) {
  return args != nullptr && args->next == nullptr ? string_of(args) : nullptr;
}

}  // namespace qv

#endif  // QV_HOST_ARGS_H
