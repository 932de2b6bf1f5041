#include "check/qvcheck.h"

#include <string>

#include "check/check_report.h"
#include "host/args.h"
#include "host/sds.h"
#include "text/textfile.h"

namespace qv {

const char kQvcheckWrongArgs[] = "wrong args. in call to QVCHECK";
const char kQvcheckNotFound[] = "file not found in QVCHECK";
const char kCheckResult[] = "::Check_result";

int qvcheck() {
  const char *given = single_string(sds_getargs());
  if (given == nullptr) {
    sds_fail(kQvcheckWrongArgs);
    return 0;
  }
  std::string path = given;
  std::string text;
  if (!read_text_file(path, text)) {
    sds_fail(kQvcheckNotFound);
    return 0;
  }
  std::string report = check_report(path, text);
  if (report.empty()) {
    sds_putsym(kCheckResult, nullptr);
  } else {
    sds_resbuf value{};
    value.type = SDS_TYPE_STRING;
    value.value.string = report.data();
    sds_putsym(kCheckResult, &value);
  }
  sds_retvoid();
  return 1;
}

}  // namespace qv
