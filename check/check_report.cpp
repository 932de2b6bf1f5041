#include "check/check_report.h"

#include <vector>

#include "cli/balance.h"
#include "cli/culprit.h"
#include "cli/report.h"

namespace qv {

std::string check_report(std::string_view file, std::string_view text) {
  // The fast pass first: most files balance, and only those that do not are read again.
  if (balance_check(text).empty()) return std::string();
  std::string report;
  for (const Diagnostic &d : culprit_check(text)) {
    std::string line;
    format_text(file, d, nullptr, false, line);
    while (!line.empty() && line.back() == '\n') line.pop_back();
    if (!report.empty()) report += '\n';
    report += line;
  }
  return report;
}

}  // namespace qv
