#include "instrument/qvload.h"

#include "host/args.h"
#include "host/sds.h"

namespace qv {

int qvload() {
  const char *path = single_string(sds_getargs());
  if (path == nullptr) {
    sds_fail(kQvloadWrongArgs);
    return 0;
  }
  if (const char *failure = instrument_file(path, kWorkFile)) {
    sds_fail(failure);
    return 0;
  }
  return 1;
}

}  // namespace qv
