#include "cli/report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qv {

namespace {

const char kBold[] = "\033[1m";
const char kRed[] = "\033[1;31m";
const char kMagenta[] = "\033[1;35m";
const char kCyan[] = "\033[1;36m";
const char kGreen[] = "\033[1;32m";
const char kReset[] = "\033[0m";

const char *severity_color(Diagnostic::Severity severity) {
  switch (severity) {
    case Diagnostic::Severity::kError:
      return kRed;
    case Diagnostic::Severity::kWarning:
      return kMagenta;
    case Diagnostic::Severity::kNote:
      return kCyan;
  }
  return kBold;
}

// The first column of the window shown around `column`.
std::uint64_t window_start(std::uint64_t column) {
  return column > kExcerptBefore ? column - kExcerptBefore : 1;
}

void append_json_string(std::string_view text, std::string &out) {
  out += '"';
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  out += '"';
}

}  // namespace

ExcerptCollector::ExcerptCollector(const std::vector<Diagnostic> &diagnostics)
    : excerpts_(diagnostics.size()) {
  for (const Diagnostic &d : diagnostics) {
    lines_.push_back(d.line);
    columns_.push_back(d.column);
  }
  for (std::size_t i = 0; i < diagnostics.size(); ++i) {
    order_.push_back(i);
    excerpts_[i].from = window_start(columns_[i]);
  }
  std::stable_sort(order_.begin(), order_.end(),
                   [this](std::size_t a, std::size_t b) { return lines_[a] < lines_[b]; });
}

void ExcerptCollector::end_line() {
  for (std::size_t k = next_; k < order_.size() && lines_[order_[k]] == line_; ++k) {
    Excerpt &excerpt = excerpts_[order_[k]];
    excerpt.found = true;
    excerpt.more_after = column_ > excerpt.from + excerpt.text.size();
  }
  while (next_ < order_.size() && lines_[order_[next_]] <= line_) ++next_;
  ++line_;
  column_ = 1;
}

void ExcerptCollector::feed(std::string_view piece) {
  const char *p = piece.data();
  const char *end = p + piece.size();
  while (p < end && next_ < order_.size()) {
    const char *newline =
        static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const char *stop = newline != nullptr ? newline : end;
    std::uint64_t length = static_cast<std::uint64_t>(stop - p);
    if (lines_[order_[next_]] == line_) {
      // Copy what falls in each window of this line's diagnostics.
      for (std::size_t k = next_; k < order_.size() && lines_[order_[k]] == line_; ++k) {
        std::size_t i = order_[k];
        Excerpt &excerpt = excerpts_[i];
        std::uint64_t lo = excerpt.from;
        std::uint64_t hi = columns_[i] + kExcerptAfter;
        std::uint64_t a = std::max(lo, column_);
        std::uint64_t b = std::min(hi, column_ + length);
        if (a < b) excerpt.text.append(p + (a - column_), static_cast<std::size_t>(b - a));
      }
    }
    column_ += length;
    p = stop;
    if (newline != nullptr) {
      end_line();
      ++p;
    }
  }
}

void ExcerptCollector::finish() {
  if (next_ < order_.size() && lines_[order_[next_]] == line_) end_line();
}

const char *severity_name(Diagnostic::Severity severity) {
  switch (severity) {
    case Diagnostic::Severity::kError:
      return "error";
    case Diagnostic::Severity::kWarning:
      return "warning";
    case Diagnostic::Severity::kNote:
      return "note";
  }
  return "error";
}

void format_text(std::string_view file, const Diagnostic &d, const Excerpt *excerpt, bool color,
                 std::string &out) {
  std::string location(file);
  location += ':' + std::to_string(d.line) + ':' + std::to_string(d.column) + ':';
  if (color) out += kBold;
  out += location;
  if (color) out += kReset;
  out += ' ';
  if (color) out += severity_color(d.severity);
  out += severity_name(d.severity);
  out += ':';
  if (color) out += kReset;
  out += ' ';
  out += d.message;
  out += '\n';
  if (excerpt == nullptr || !excerpt->found) return;

  std::string number = std::to_string(d.line);
  std::size_t width = std::max<std::size_t>(number.size(), 5);
  out.append(width - number.size(), ' ');
  out += number;
  out += " | ";
  std::string pad;
  if (excerpt->from > 1) {
    out += "...";
    pad += "   ";
  }
  for (std::size_t i = 0; i < excerpt->text.size(); ++i) {
    char c = excerpt->text[i];
    unsigned char byte = static_cast<unsigned char>(c);
    bool shown = c == '\t' || (byte >= 0x20 && byte != 0x7f);
    out += shown ? c : ' ';
    if (excerpt->from + i < d.column) pad += c == '\t' ? '\t' : ' ';
  }
  if (excerpt->more_after) out += "...";
  out += '\n';
  std::uint64_t shown_end = excerpt->from + excerpt->text.size();
  if (d.column > shown_end) pad.append(static_cast<std::size_t>(d.column - shown_end), ' ');
  out.append(width, ' ');
  out += " | ";
  out += pad;
  if (color) out += kGreen;
  out += '^';
  if (color) out += kReset;
  out += '\n';
}

void format_json(std::string_view file, const Diagnostic &d, std::string &out) {
  out += "{\"file\": ";
  append_json_string(file, out);
  out += ", \"line\": " + std::to_string(d.line);
  out += ", \"column\": " + std::to_string(d.column);
  out += ", \"severity\": \"";
  out += severity_name(d.severity);
  out += "\", \"message\": ";
  append_json_string(d.message, out);
  out += '}';
}

}  // namespace qv
