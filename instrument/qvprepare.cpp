#include "instrument/qvprepare.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "host/args.h"
#include "host/sds.h"
#include "instrument/debug_marks.h"
#include "instrument/work_file.h"
#include "text/textfile.h"

namespace qv {

const char kQvprepareWrongArgs[] = "wrong args. in call to QVPREPARE";
const char kQvprepareNotFound[] = "file not found in QVPREPARE";
const char kQvprepareCannotRead[] = "cannot read file in QVPREPARE";
const char kWorkDefs[] = "::Work_defs";

namespace {

// Reads the whole source (up to a control-Z). Null on success, else the failure message.
const char *read_source(const std::string &path, std::string &source) {
  TextReader reader;
  if (!reader.open(path)) return kQvprepareNotFound;
  for (std::string_view piece = reader.next(); !piece.empty(); piece = reader.next()) {
    source.append(piece);
  }
  return reader.failed() ? kQvprepareCannotRead : nullptr;
}

// Removes a work file that a failure left incomplete; a link or device in its place stays.
void discard_partial(const char *target) {
  std::error_code error;
  if (std::filesystem::is_regular_file(std::filesystem::symlink_status(target, error))) {
    std::filesystem::remove(target, error);
  }
}

// Writes the work file. Null on success, else the failure message; no partial file is left.
const char *write_work_file(const std::string &text) {
  TextWriter writer;
  if (!writer.open(kWorkFile)) return kQvloadCannotCreate;
  writer.write(text);
  if (writer.close()) return nullptr;
  discard_partial(kWorkFile);
  return kQvloadCannotWrite;
}

}  // namespace

int qvprepare() {
  const char *path = single_string(sds_getargs());
  if (path == nullptr) {
    sds_fail(kQvprepareWrongArgs);
    return 0;
  }
  std::string source;
  const char *failure = read_source(path, source);
  DebugWork work;
  if (failure == nullptr) {
    work = debug_work(source);
    failure = write_work_file(work.text);
  }
  if (failure != nullptr) {
    sds_fail(failure);
    return 0;
  }
  if (work.defs.empty()) {
    sds_putsym(kWorkDefs, nullptr);
  } else {
    sds_resbuf value{};
    value.type = SDS_TYPE_STRING;
    value.value.string = work.defs.data();
    sds_putsym(kWorkDefs, &value);
  }
  return 1;
}

}  // namespace qv
