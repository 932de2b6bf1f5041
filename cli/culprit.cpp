#include "cli/culprit.h"

#include <algorithm>
#include <memory>

namespace qv {

namespace {

using Mode = CulpritScanner::Mode;
using Form = CulpritScanner::Form;
using Suspect = CulpritScanner::Suspect;
using Severity = Diagnostic::Severity;

constexpr std::size_t kMaxNotes = sizeof(CulpritScanner::notes) / sizeof(CulpritScanner::Note);

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

bool after(TextPosition a, TextPosition b) {
  return a.line != b.line ? a.line > b.line : a.column > b.column;
}

std::size_t slot(std::int64_t depth) { return static_cast<std::size_t>(depth); }

// Records a suspect; returns its index, or -1 when there are too many (the indentation is
// then no evidence).
int add_suspect(CulpritScanner &s, Suspect::Kind kind, TextPosition at, TextPosition note,
                std::uint64_t form_line) {
  if (s.suspect_count == kCulpritSuspects) {
    s.evidence = false;
    return -1;
  }
  bool mixed = s.head_line != 0 && s.line_tabs != s.head_tabs;
  s.suspects[s.suspect_count] = {kind,  at,    note,   form_line, s.pos.line,
                                 false, mixed, {0, 0}, {0, 0}};
  return static_cast<int>(s.suspect_count++);
}

// A form closed too early right after the line above said forms were left open: that line
// alone stood too far left (a slip of the indentation, not of the parentheses). The two
// suspects are dropped, and the reopened form stands for the outermost form left open, which
// it now replaces in the repaired structure.
void slipped_line(CulpritScanner &s, Form &reopened) {
  int closed_early = reopened.suspect;
  if (closed_early < 1) return;
  Suspect &before = s.suspects[closed_early - 1];
  if (before.kind == Suspect::Kind::kLeftOpen && !before.dropped && before.line == s.head_line) {
    before.dropped = true;
    s.suspects[closed_early].dropped = true;
    reopened.open = before.note;
    reopened.suspect = -1;
  }
}

// Ends the region being read; one that does not balance is kept.
void end_region(CulpritScanner &s) {
  s.region.suspects_to = s.suspect_count;
  ++s.regions_seen;
  if (s.region.net != 0) {
    if (s.region_count == 0 && s.region_whole) {
      s.unbalanced_text.swap(s.region_text);
      s.unbalanced_line = s.region.line;
    }
    if (s.region_count < kCulpritRegions) {
      s.regions[s.region_count++] = s.region;
    } else {
      s.regions_overflow = true;
    }
  }
  s.region = {s.pos.line, 0, s.suspect_count, s.suspect_count, {0, 0}, {}};
  s.region_text.clear();
  s.region_whole = true;
}

// Whether a suspect explains the imbalance of a region: a form left open one that lacks a
// ')', the others one that lacks a '(' or has a ')' too many.
bool explains(const Suspect &suspect, std::int64_t net) {
  return net > 0 ? suspect.kind == Suspect::Kind::kLeftOpen
                 : suspect.kind != Suspect::Kind::kLeftOpen;
}

// The mistake lies in a top-level form that does not balance: the suspects elsewhere are the
// file's style. Drops them, and those of the wrong kind, when some are left; true then.
bool localize(CulpritScanner &s) {
  std::vector<bool> keep(s.suspect_count, false);
  bool any = false;
  for (std::size_t r = 0; r < s.region_count; ++r) {
    const CulpritScanner::Region &region = s.regions[r];
    // A form left open and one reopened later in the same form were one stretch of odd
    // indentation, whichever came first: they cancel, the earliest unmatched first.
    std::vector<std::size_t> unmatched;
    std::size_t head = 0;
    for (std::size_t i = region.suspects_from; i < region.suspects_to; ++i) {
      if (s.suspects[i].dropped) continue;
      bool closes = s.suspects[i].kind == Suspect::Kind::kLeftOpen;
      if (head < unmatched.size() &&
          (s.suspects[unmatched[head]].kind == Suspect::Kind::kLeftOpen) != closes) {
        ++head;
      } else {
        unmatched.push_back(i);
      }
    }
    std::vector<std::size_t> plain, paired;
    for (std::size_t i = region.suspects_from; i < region.suspects_to; ++i) {
      if (!s.suspects[i].dropped && explains(s.suspects[i], region.net)) plain.push_back(i);
    }
    for (std::size_t k = head; k < unmatched.size(); ++k) {
      if (explains(s.suspects[unmatched[k]], region.net)) paired.push_back(unmatched[k]);
    }
    // Where several explain the imbalance, those left unmatched are more likely.
    for (std::size_t i : plain.size() > 1 && !paired.empty() ? paired : plain) {
      keep[i] = true;
      any = true;
    }
  }
  if (!any) return false;
  for (std::size_t i = 0; i < s.suspect_count; ++i) s.suspects[i].dropped = !keep[i];
  return true;
}

// A form of the repaired structure, opened at `open`, not yet closed.
Form new_form(TextPosition open, std::uint64_t vcol, std::uint64_t indent, int suspect, bool leads,
              bool first, bool args) {
  Form form{};
  form.open = open;
  form.vcol = vcol;
  form.indent = indent;
  form.suspect = suspect;
  form.leads = leads;
  form.first = first;
  form.args = args;
  return form;
}

// Puts a form on the repaired structure.
void model_push(CulpritScanner &s, const Form &form) {
  if (slot(s.model_depth) + 1 >= kCulpritDepth) {
    s.evidence = false;
    return;
  }
  std::size_t at = slot(s.model_depth);
  s.forms[at] = form;
  s.closed[at] = false;
  s.closed[at + 1] = false;  // the old last child belonged to the form this one replaces
  ++s.model_depth;
}

// The indentation ends the forms at depths `keep` and deeper: they were left open. Forms that
// a repair added are the style's doing, and their suspects are dropped.
void left_open(CulpritScanner &s, std::int64_t keep, TextPosition known = {0, 0}) {
  const Form *outer = nullptr;
  for (std::size_t i = slot(keep); i < slot(s.model_depth); ++i) {
    const Form &form = s.forms[i];
    if (form.suspect >= 0) {
      s.suspects[form.suspect].dropped = true;
    } else if (outer == nullptr) {
      outer = &form;
    }
  }
  if (outer != nullptr) {
    TextPosition at = known.line != 0           ? known
                      : s.content_end.line != 0 ? s.content_end
                                                : outer->open;
    // A form over lines, and a line of blanks just above, as deep as the form's own line or
    // its body: where its ')' was, in the styles that put each ')' on a line of its own.
    // A comment there aligned with the ')' of the file's other forms is where the ')' stood
    // before its comment, unless the file stacks its ')' at the ends of lines. For a form in
    // the first column, in a file seen to put its ')' on lines of their own: the blank line
    // right above the next code, or the first of those that separate top-level forms.
    bool lone = s.lone_closers >= s.stacked_closers;
    bool under_line = s.closers_under_line >= s.closers_under_body;
    std::uint64_t here = s.pos.line != 0 ? s.pos.line : s.end_line;
    // Which, the file's style decides once it has been read whole.
    bool top = outer->indent == 0 && s.gap_count > 0 && outer->open.line < at.line &&
               s.blank_run_lines > 0 && s.last_gap.at.line + 1 == here;
    TextPosition tight = top ? s.last_gap.at : TextPosition{0, 0};
    TextPosition separated = top && s.blank_run_lines >= 2 ? s.blank_run.at : TextPosition{0, 0};
    if (!top) {
      std::size_t kept = std::min(s.gap_count, sizeof(s.gaps) / sizeof(s.gaps[0]));
      for (std::size_t i = 0; i < kept && outer->open.line < at.line; ++i) {
        const CulpritScanner::Gap &gap = s.gaps[i];
        bool deep = gap.vcol >= outer->indent && gap.vcol <= outer->indent + 8;
        bool aligned = under_line ? gap.vcol == outer->indent : gap.vcol > outer->indent && deep;
        if (gap.at.line > at.line && (gap.comment ? lone && aligned : deep && gap.vcol > 0)) {
          at = gap.at;
          break;
        }
      }
    }
    s.last_left_open = add_suspect(s, Suspect::Kind::kLeftOpen, at, outer->open, outer->open.line);
    if (s.last_left_open >= 0) {
      s.suspects[s.last_left_open].tight = tight;
      s.suspects[s.last_left_open].separated = separated;
    }
  }
  s.model_depth = keep;
  s.closed[slot(keep)] = false;
}

// At a ')' that starts a line: one under the line of a form that spans lines and was closed
// since the line above, while the form open now (if any) starts further left, was meant to
// close that form, so the ')' that closed it, or one of its enclosing forms, came too early.
// Reopens them; true when it did.
bool closed_early_under_line(CulpritScanner &s, std::uint64_t column) {
  std::int64_t depth = s.model_depth;
  if (depth > 0 && s.forms[slot(depth - 1)].indent >= column) return false;
  std::size_t at = slot(depth);
  std::size_t last = at;
  auto recent = [&s](std::size_t i) {
    return i + 1 < kCulpritDepth && s.closed[i] && after(s.forms[i].close, s.head_at);
  };
  while (recent(last) && s.forms[last].indent < column) ++last;
  if (!recent(last) || s.forms[last].indent != column || s.forms[last].open.line >= s.head_line) {
    return false;
  }
  int suspect =
      add_suspect(s, Suspect::Kind::kClosedEarly, s.forms[at].close, s.pos, s.forms[at].open.line);
  for (std::size_t i = at; i <= last; ++i) {
    s.forms[i].suspect = suspect;
    s.closed[i] = false;
  }
  s.model_depth = static_cast<std::int64_t>(last) + 1;
  return true;
}

// Whether a line whose code starts at display column `column` lies outside `form`: at or left
// of its '(' when it starts its line; at or left of where its line starts when it does not
// (the lines of a call that does not start its line are often indented from the line's start
// rather than aligned under the call).
// A list of arguments of a definition that goes on over lines holds names, not forms: a line
// that starts with '(' after it is measured against its '('.
bool outside(const Form &form, std::uint64_t column, char c) {
  return form.hangs && !(form.args && c == '(') ? form.indent >= column : form.vcol >= column;
}

// At a ')' that starts a line right under the '(' that starts an earlier line: it closes the
// form of that '(', so a form opened later on that line, still open, lacks its ')' at the end
// of that line (a clause's test that spans lines, say). True when it found one.
bool inner_left_open(CulpritScanner &s, std::uint64_t column) {
  std::size_t top = slot(s.model_depth - 1);
  const Form &inner = s.forms[top];
  if (inner.leads || inner.line_end.line != inner.open.line || inner.open.line >= s.pos.line) {
    return false;
  }
  std::size_t lead = top;
  while (lead > 0 && s.forms[lead - 1].open.line == inner.open.line) --lead;
  if (lead == top || !s.forms[lead].leads || s.forms[lead].vcol != column) return false;
  left_open(s, static_cast<std::int64_t>(lead) + 1, inner.line_end);
  return true;
}

// Compares the indentation of a line whose first code byte `c` is the next one with the
// forms open, and repairs them where they disagree.
void evidence(CulpritScanner &s, char c) {
  if (!s.evidence) return;
  std::uint64_t column = s.vcol;
  std::int64_t depth = s.model_depth;
  std::int64_t keep = depth;
  if (c == ')') {
    // A ')' that starts a line left of where the code of a form's line starts closes a form
    // further out: those in between were left open. So does one right under a form's line,
    // in a file that puts its ')' under the body of their forms rather than under their line.
    bool under_body = s.closers_under_body > s.closers_under_line + 2;
    while (keep > 0 && (s.forms[slot(keep - 1)].indent > column ||
                        (under_body && s.forms[slot(keep - 1)].indent == column))) {
      --keep;
    }
    if (keep > 0 && keep < depth) {
      std::size_t before = s.suspect_count;
      left_open(s, keep);
      if (s.suspect_count > before && s.forms[slot(keep)].indent == column) {
        s.suspects[before].weak = true;
      }
      return;
    }
    if (!under_body && closed_early_under_line(s, column)) return;
    if (!under_body && depth >= 2 && inner_left_open(s, column)) return;
    if (depth > 0) {
      std::uint64_t indent = s.forms[slot(depth - 1)].indent;
      if (indent == column) ++s.closers_under_line;
      if (indent < column) ++s.closers_under_body;
    }
    return;
  }
  if (depth > 0 && column > s.forms[slot(depth - 1)].vcol) s.nested = true;
  while (keep > 0 && outside(s.forms[slot(keep - 1)], column, c)) --keep;
  if (keep < depth) {
    left_open(s, keep);
    return;
  }
  std::size_t at = slot(depth);
  if (s.closed[at] && s.forms[at].vcol < column &&
      (s.forms[at].leads ||
       (!s.forms[at].first && s.forms[at].open.line < s.forms[at].close.line)) &&
      after(s.forms[at].close, s.head_at)) {
    // Inside the form that a ')' since the line above closed: that ')' came too early.
    Form &form = s.forms[at];
    form.suspect = add_suspect(s, Suspect::Kind::kClosedEarly, form.close, s.pos, form.open.line);
    slipped_line(s, form);
    s.closed[at] = false;
    ++s.model_depth;
    return;
  }
  if (s.head_line != 0 && column > s.head_indent && depth == s.head_depth &&
      s.low_depth >= s.head_depth && (depth == 0 || s.forms[at - 1].open.line < s.head_line)) {
    // Deeper than the line above, which left no form open: that line lacks its '('.
    int suspect = add_suspect(s, Suspect::Kind::kMissingOpen, s.head_at, s.pos, 0);
    model_push(s, new_form(s.head_at, s.head_indent, s.head_indent, suspect, true, false, false));
  }
}

// The first word of the form opened last has been read: does it define a function?
void head_word_ends(CulpritScanner &s) {
  s.head_pending = false;
  if (!s.evidence || s.model_depth == 0 || s.head_size > sizeof(s.head_word)) return;
  std::string_view head(s.head_word, s.head_size);
  s.forms[slot(s.model_depth - 1)].definer =
      head == "defun" || head == "defun-q" || head == "lambda";
}

// Reads a '('; `leads` when only quotes stand before it on its line.
void open_paren(CulpritScanner &s, bool leads) {
  if (s.head_pending) head_word_ends(s);
  if (s.pos.column == 1 && s.depth > 0) {
    bool deeper = s.note_count == 0 || s.notes[s.note_count - 1].depth < s.depth;
    if (deeper && s.note_count < kMaxNotes) s.notes[s.note_count++] = {s.pos.line, s.depth};
  }
  if (s.depth == 0) s.outer = s.pos;
  ++s.depth;
  ++s.region.net;
  if (s.evidence) {
    bool first_element = s.model_depth > 0 && s.forms[slot(s.model_depth - 1)].vcol + 1 == s.vcol;
    bool args = s.model_depth > 0 && s.forms[slot(s.model_depth - 1)].definer;
    model_push(s, new_form(s.pos, s.vcol, s.this_indent, -1, leads, first_element, args));
    s.head_pending = true;
    s.head_size = 0;
    s.open_fresh = true;
    s.open_words = 0;
  }
}

void close_paren(CulpritScanner &s) {
  if (s.head_pending) head_word_ends(s);
  s.open_fresh = false;
  --s.region.net;
  if (s.depth == 0) {
    if (s.stray_count < kCulpritStrays) {
      s.strays[s.stray_count] = s.pos;
      s.stray_opens[s.stray_count] = s.bare_at;
    }
    s.bare_at = {0, 0};
    ++s.stray_count;
  } else {
    --s.depth;
    while (s.note_count > 0 && s.notes[s.note_count - 1].depth > s.depth) --s.note_count;
    if (s.depth == 0) {
      s.flat_level = 0;
      s.flat_end = s.flat_culprit = {0, 0};
    }
  }
  if (!s.evidence) return;
  if (s.model_depth == 0) {
    // The parentheses go on as if the forms that the indentation ended last were still open:
    // that repair was wrong.
    if (s.last_left_open >= 0) s.suspects[s.last_left_open].dropped = true;
    s.last_left_open = -1;
    ++s.model_strays;
    return;
  }
  --s.model_depth;
  s.low_depth = std::min(s.low_depth, s.model_depth);
  std::size_t at = slot(s.model_depth);
  if (s.forms[at].open.line < s.pos.line) {
    ++(s.head_at.line == s.pos.line && s.head_at.column == s.pos.column ? s.lone_closers
                                                                        : s.stacked_closers);
  }
  s.forms[at].close = s.pos;
  s.closed[at] = true;
}

// The string read last swallowed code: the first such string is the culprit.
void record_swallower(CulpritScanner &s, bool open) {
  s.swallowed = true;
  s.swallow_open = open;
  s.swallow_at = s.string_at;
  s.swallow_code = s.string_code;
  s.swallow_end = s.string_end;
}

// The word that starts a line has been read: inside a form, the name of a function or a
// special form that statements start with is a call that lacks its '('.
void line_name_ends(CulpritScanner &s) {
  s.name_head = false;
  static const char *const kCalls[] = {
      "if",       "setq",   "set",     "cond",  "progn",  "while",      "foreach", "repeat",
      "defun",    "lambda", "command", "princ", "prompt", "alert",      "setvar",  "entmake",
      "entmakex", "entmod", "mapcar",  "apply", "strcat", "vl-load-com"};
  if (!s.line_name_inside || s.region.bare_call.line != 0 ||
      s.line_name_size >= sizeof(s.line_name)) {
    return;
  }
  std::string_view name(s.line_name, s.line_name_size);
  for (const char *call : kCalls) {
    if (name == call) {
      s.region.bare_call = s.line_name_at;
      std::copy(name.begin(), name.end(), s.region.bare_name);
      s.region.bare_name[name.size()] = '\0';
      return;
    }
  }
}

// At the first code byte of a line that does not start with ')': which width of a tab makes
// its column agree with the change of depth since the last such line (the same column at the
// same depth, further right deeper, further left shallower), when either is indented with
// tabs.
void tab_vote(CulpritScanner &s) {
  if (s.head_line != 0 && (s.line_tabs || s.head_tabs)) {
    for (std::size_t k = 0; k < 3; ++k) {
      std::uint64_t now = s.lead_vcols[k], before = s.head_vcols[k];
      bool agrees = s.depth == s.head_real_depth  ? now == before
                    : s.depth > s.head_real_depth ? now > before
                                                  : now < before;
      s.tab_votes[k] += agrees ? 1 : 0;
    }
  }
  for (std::size_t k = 0; k < 3; ++k) s.head_vcols[k] = s.lead_vcols[k];
  s.head_real_depth = s.depth;
}

// At the first code byte `c` of a line: what code without indentation shows.
void flat_line(CulpritScanner &s, char c) {
  s.name_head = c != '(' && c != ')' && c != '\'' && c != '"';
  s.line_name_size = 0;
  s.line_name_at = s.pos;
  s.line_name_inside = s.depth > 0;
  // A line outside every form that starts with a word may lack its '('; a form in the first
  // column is a new start, while the lines indented under the word belong to it.
  if (s.depth == 0 && c != '(' && c != ')') s.bare_at = s.pos;
  if (s.depth == 0 && c == '(' && s.vcol == 0) s.bare_at = {0, 0};
  if (s.flat_level > 0 && s.line_depth == s.flat_level) s.flat_end = s.content_end;
  s.line_depth = s.depth;
  if (c != '(' || s.vcol != 0 || s.depth == 0) return;
  if (s.flat_level == 0) {
    s.flat_level = s.depth;
  } else if (s.depth > s.flat_level && s.flat_culprit.line == 0 && s.flat_end.line != 0) {
    s.flat_culprit = s.flat_end;
    s.flat_deeper = s.pos.line;
  }
}

// Reads one byte.
void step(CulpritScanner &s, char c) {
  if (s.pos.line == 1 && s.pos.column <= 3 && c == "\xEF\xBB\xBF"[s.pos.column - 1] &&
      s.vcol == 0) {
    // A UTF-8 byte order mark takes no room: the text starts after it.
    ++s.pos.column;
    return;
  }
  if (s.line_head && c == '\t') s.line_tabs = true;
  if (s.line_head && blank(c)) {
    for (std::size_t k = 0; k < 3; ++k) {
      std::uint64_t width = std::uint64_t{2} << k;
      s.lead_vcols[k] = c == '\t' ? (s.lead_vcols[k] / width + 1) * width : s.lead_vcols[k] + 1;
    }
  }
  if (s.closed_swallower) {
    // A string over lines that ends right before a word did not end where its author meant:
    // its closing quote is the opening quote of a later string. One that ends before a blank
    // or a parenthesis may well hold text or code over lines on purpose.
    // One that swallowed code and ends before blanks and then a word on the same line is
    // suspected too: code goes on with a '(' or a ')', text with words.
    bool word = !blank(c) && c != '\n' && c != ')' && c != '(';
    bool adjacent = s.string_end.line == s.pos.line && s.string_end.column + 1 == s.pos.column;
    if (!s.swallowed && word && (adjacent || (s.string_swallows && c != ';' && c != '"'))) {
      record_swallower(s, false);
    }
    s.closed_swallower = blank(c) && s.string_swallows;
  }
  if (s.line_head && !blank(c) && c != '\n') {
    s.line_head = false;
    s.line_quotes = true;
    s.this_indent = s.vcol;
    if (s.mode == Mode::kCode && c == ';') {
      s.comment_head = s.pos;
      s.comment_vcol = s.vcol;
    }
    if (s.mode == Mode::kCode && c != ';') {
      flat_line(s, c);
      evidence(s, c);
      if (s.vcol == 0 && c == '(') {
        if (s.gap_count > 0 && s.blank_run_lines > 0 && s.last_gap.at.line + 1 == s.pos.line) {
          ++s.separated_forms;
        } else if (s.content_end.line + 1 == s.pos.line) {
          ++s.tight_forms;
        }
        end_region(s);
      }
      if (c != ')') tab_vote(s);
      s.head_tabs = s.line_tabs;
      s.head_depth = s.low_depth = s.model_depth;
      s.head_line = s.pos.line;
      s.head_at = s.pos;
      s.head_indent = s.vcol;
    }
  }
  bool leads = s.line_quotes;  // only quotes before this byte on its line
  s.line_quotes = leads && c == '\'';
  bool content = false;
  bool code_byte = s.mode == Mode::kCode;
  switch (s.mode) {
    case Mode::kSemicolon:
      if (c == '|') {
        s.mode = Mode::kInline;
        break;
      }
      s.mode = Mode::kComment;
      [[fallthrough]];
    case Mode::kComment:
      if (c == '\n') s.mode = Mode::kCode;
      break;
    case Mode::kInline:
    case Mode::kInlineBar:
      if (s.mode == Mode::kInlineBar && c == ';') {
        s.mode = Mode::kCode;
        break;
      }
      s.mode = c == '|' ? Mode::kInlineBar : Mode::kInline;
      break;
    case Mode::kStringEscape:
      s.mode = Mode::kString;
      content = c != '\n';
      s.string_head = c == '\n';
      s.string_lines = s.string_lines || c == '\n';
      break;
    case Mode::kString:
      if (c == '\n') {
        s.string_head = true;
        s.string_lines = true;
      } else if (!blank(c)) {
        content = true;
        if (c == '(' && s.string_head && !s.string_swallows) {
          s.string_swallows = true;
          s.string_code = s.pos;
        }
        s.string_head = false;
        if (c == '"') {
          s.mode = Mode::kCode;
          s.closed_swallower = s.string_swallows || s.string_lines;
          s.string_end = s.pos;
        } else if (c == '\\') {
          s.mode = Mode::kStringEscape;
        }
      }
      break;
    case Mode::kCode:
      switch (c) {
        case '"':
          s.mode = Mode::kString;
          s.string_at = s.pos;
          s.string_head = false;
          s.string_swallows = false;
          s.string_lines = false;
          s.string_code = {0, 0};
          content = true;
          break;
        case ';':
          s.mode = Mode::kSemicolon;
          s.comment_at = s.pos;
          break;
        case '(':
          open_paren(s, leads);
          content = true;
          break;
        case ')':
          close_paren(s);
          content = true;
          break;
        default:
          content = !blank(c) && c != '\n';
          break;
      }
      break;
  }
  if (s.name_head) {
    if (code_byte && content && c != '(' && c != ')' && c != '"' && c != ';') {
      if (s.line_name_size < sizeof(s.line_name)) {
        s.line_name[s.line_name_size] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      }
      ++s.line_name_size;
    } else {
      line_name_ends(s);
    }
  }
  bool word = code_byte && content && c != '(' && c != ')';
  if (word && !s.in_word) ++s.open_words;
  if (s.head_pending && c != '(' && c != ')') {
    if (word) {
      if (s.head_size < sizeof(s.head_word)) {
        s.head_word[s.head_size] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      }
      ++s.head_size;
    } else if (s.head_size > 0) {
      head_word_ends(s);
    }
  }
  s.in_word = word && s.mode == Mode::kCode;
  if (content) {
    s.content_end = {s.pos.line, s.pos.column + 1};
    s.gap_count = 0;
  }
  if (c == '\n') {
    if (s.open_fresh && s.open_words <= 1 && s.mode == Mode::kCode && s.evidence &&
        s.model_depth > 0) {
      Form &last = s.forms[slot(s.model_depth - 1)];
      last.hangs = !last.leads && last.open.line == s.pos.line;
    }
    s.open_fresh = false;
    for (std::int64_t d = s.model_depth; s.evidence && d > 0; --d) {
      Form &form = s.forms[slot(d - 1)];
      if (form.open.line != s.pos.line) break;
      form.line_end = s.content_end;
    }
    bool comment = s.comment_head.line == s.pos.line;
    if ((s.line_head && s.mode == Mode::kCode) || comment) {
      CulpritScanner::Gap gap{comment ? s.comment_head : s.pos, comment ? s.comment_vcol : s.vcol,
                              comment};
      if (comment) {
        s.blank_run_lines = 0;
      } else if (s.gap_count > 0 && s.blank_run_lines > 0 && s.last_gap.at.line + 1 == s.pos.line) {
        ++s.blank_run_lines;
      } else {
        s.blank_run = gap;
        s.blank_run_lines = 1;
      }
      if (s.gap_count < sizeof(s.gaps) / sizeof(s.gaps[0])) s.gaps[s.gap_count] = gap;
      ++s.gap_count;
      s.last_gap = gap;
    }
    ++s.pos.line;
    s.pos.column = 1;
    s.vcol = 0;
    s.line_head = true;
    s.line_tabs = false;
    s.lead_vcols[0] = s.lead_vcols[1] = s.lead_vcols[2] = 0;
  } else {
    ++s.pos.column;
    // Display columns count characters: the bytes that go on a UTF-8 character do not.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      s.vcol = c == '\t' ? (s.vcol / s.tab_width + 1) * s.tab_width : s.vcol + 1;
    }
  }
}

// A diagnostic with the notes that explain it.
struct Group {
  std::vector<Diagnostic> items;
  bool operator<(const Group &other) const {
    const Diagnostic &a = items.front(), &b = other.items.front();
    return a.line != b.line ? a.line < b.line : a.column < b.column;
  }
};

Group one(Severity severity, TextPosition at, std::string message) {
  return Group{{Diagnostic{severity, at.line, at.column, std::move(message)}}};
}

void add_note(Group &group, TextPosition at, std::string message) {
  group.items.push_back({Severity::kNote, at.line, at.column, std::move(message)});
}

std::string line_word(std::uint64_t line) { return "line " + std::to_string(line); }

Group suspect_group(const Suspect &suspect) {
  Group group;
  switch (suspect.kind) {
    case Suspect::Kind::kLeftOpen:
      group = one(Severity::kError, suspect.at,
                  "missing ')': the form opened on " + line_word(suspect.form_line) +
                      (suspect.line == 0 ? std::string(" is still open at the end of the file")
                                         : " is still open at " + line_word(suspect.line) +
                                               ", which its indentation puts outside the form"));
      add_note(group, suspect.note, "the form left open starts here");
      break;
    case Suspect::Kind::kClosedEarly:
      group =
          one(Severity::kError, suspect.at,
              "this ')' closes the form opened on " + line_word(suspect.form_line) + " too early");
      add_note(group, suspect.note, "the indentation here says the form goes on");
      break;
    case Suspect::Kind::kMissingOpen:
      group = one(Severity::kError, suspect.at,
                  "missing '(': the next line is indented as if this line opened a form");
      add_note(group, suspect.note, "indented deeper here");
      break;
  }
  return group;
}

// The plain facts of the text's own structure, as the balance checker gives them.
std::vector<Group> plain_facts(const CulpritScanner &s, bool with_string) {
  std::vector<Group> groups;
  std::size_t kept = std::min<std::uint64_t>(s.stray_count, kCulpritStrays);
  for (std::size_t i = 0; i < kept; ++i) {
    if (s.stray_opens[i].line == 0) {
      groups.push_back(one(Severity::kError, s.strays[i], "')' with nothing open"));
      continue;
    }
    // A line that began outside every form with a word, and then a ')' with nothing open:
    // the line lacks its '('.
    Group group = one(Severity::kError, s.stray_opens[i],
                      "missing '(': this line starts outside every form, and the ')' on " +
                          line_word(s.strays[i].line) + " has nothing open");
    add_note(group, s.strays[i], "')' with nothing open");
    groups.push_back(std::move(group));
  }
  if (s.stray_count > kept) {
    add_note(groups.back(), s.strays[kept - 1],
             std::to_string(s.stray_count - kept) + " more ')' with nothing open follow");
  }
  if (s.depth > 0) {
    Group group = one(Severity::kError, s.outer,
                      "'(' never closed (" + std::to_string(s.depth) + " open at end of file)");
    for (std::size_t i = 0; i < s.note_count; ++i) {
      add_note(group, {s.notes[i].line, 1},
               "'(' in column 1 inside an open form: the form above probably lacks a ')'");
    }
    groups.push_back(std::move(group));
  }
  std::stable_sort(groups.begin(), groups.end());
  if (s.depth > 0 && s.flat_culprit.line != 0) {
    // In code without indentation, the depth listing shows where a ')' is missing: at the end
    // of the last line at the level of the outermost form's lines before one in column 1
    // starts deeper.
    Group group = one(Severity::kError, s.flat_culprit,
                      "missing ')': " + line_word(s.flat_deeper) +
                          " starts in column 1 one level deeper than this line");
    add_note(group, {s.flat_deeper, 1}, "this line starts one level deeper");
    groups.insert(groups.begin(), std::move(group));
  }
  // A string or an inline comment never closed swallows the rest of the text: it comes first.
  if (with_string && (s.mode == Mode::kString || s.mode == Mode::kStringEscape)) {
    groups.insert(groups.begin(), one(Severity::kError, s.string_at, "string never closed"));
  }
  if (s.mode == Mode::kInline || s.mode == Mode::kInlineBar) {
    groups.insert(groups.begin(),
                  one(Severity::kError, s.comment_at, "inline comment never closed"));
  }
  return groups;
}

// Reads `text` as a whole top-level form: the disagreements between its parentheses and its
// indentation (two for each suspect kept, one for each dropped, one for each ')' that finds
// nothing open in the repaired structure), or -1 when its parentheses do not balance.
long disagreements(CulpritScanner &t, std::string_view text, std::uint64_t tab_width) {
  culprit_begin(t);
  t.tab_width = tab_width;
  for (char c : text) step(t, c);
  bool code = t.mode == Mode::kCode || t.mode == Mode::kComment || t.mode == Mode::kSemicolon;
  if (t.stray_count != 0 || t.depth != 0 || !code || !t.evidence) return -1;
  if (t.model_depth > 0) {
    t.end_line = t.pos.line;
    t.pos.line = 0;
    left_open(t, 0);
  }
  long count = 0;
  for (std::size_t i = 0; i < t.suspect_count; ++i) count += t.suspects[i].dropped ? 1 : 2;
  return count + static_cast<long>(t.model_strays);
}

// The culprit of the one top-level form that does not balance by one parenthesis: each
// suspect in it that would explain the imbalance is repaired in turn (a ')' added where one
// is missing, the ')' that closed a form too early deleted, a '(' added where one is
// missing), and the repair that leaves the fewest disagreements in the form wins, a suspect
// on weak evidence counting one more; of equals, a suspect that the first reading kept, then
// the later one. False when no repair balances the form.
bool try_repairs(const CulpritScanner &s, std::vector<Group> &out) {
  const CulpritScanner::Region &region = s.regions[0];
  if (region.net != 1 && region.net != -1) return false;
  std::string_view text = s.unbalanced_text;
  std::vector<std::size_t> line_starts{0};
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') line_starts.push_back(i + 1);
  }
  auto scratch = std::make_unique<CulpritScanner>();
  // The suspects of the form: the first reading's; or, where the file's lines indented with
  // tabs agree with their depth better with tabs narrower than 8, those of the form read
  // again with that width.
  std::vector<Suspect> suspects(s.suspects + region.suspects_from, s.suspects + region.suspects_to);
  std::uint64_t tab_width = 8;
  std::size_t best_width = 2;
  for (std::size_t k = 2; k-- > 0;) {
    if (s.tab_votes[k] > s.tab_votes[best_width] + 1) best_width = k;
  }
  if (best_width != 2) {
    tab_width = std::uint64_t{2} << best_width;
    culprit_begin(*scratch);
    scratch->tab_width = tab_width;
    for (char c : text) step(*scratch, c);
    if (scratch->evidence && scratch->model_depth > 0) {
      scratch->end_line = scratch->pos.line;
      scratch->pos.line = 0;
      left_open(*scratch, 0);
    }
    if (!scratch->evidence) return false;
    suspects.assign(scratch->suspects, scratch->suspects + scratch->suspect_count);
    std::uint64_t shift = s.unbalanced_line - 1;
    for (Suspect &suspect : suspects) {
      for (TextPosition *at : {&suspect.at, &suspect.note, &suspect.tight, &suspect.separated}) {
        if (at->line != 0) at->line += shift;
      }
      if (suspect.form_line != 0) suspect.form_line += shift;
      if (suspect.line != 0) suspect.line += shift;
      TextPosition blank = s.tight_forms >= s.separated_forms ? suspect.tight : suspect.separated;
      if (s.lone_closers > s.stacked_closers && suspect.kind == Suspect::Kind::kLeftOpen &&
          blank.line != 0) {
        suspect.at = blank;
      }
    }
  }
  std::string edited;
  long best = -1;
  std::size_t winner = 0;
  for (std::size_t i = 0; i < suspects.size(); ++i) {
    const Suspect &suspect = suspects[i];
    if (!explains(suspect, region.net) || suspect.at.line < s.unbalanced_line) continue;
    std::size_t line = static_cast<std::size_t>(suspect.at.line - s.unbalanced_line);
    if (line >= line_starts.size()) continue;
    std::size_t at = line_starts[line] + static_cast<std::size_t>(suspect.at.column) - 1;
    if (at > text.size()) continue;
    edited.assign(text.data(), text.size());
    if (suspect.kind == Suspect::Kind::kClosedEarly) {
      if (at == text.size() || text[at] != ')') continue;
      edited.erase(at, 1);
    } else {
      edited.insert(at, 1, suspect.kind == Suspect::Kind::kLeftOpen ? ')' : '(');
    }
    long left = disagreements(*scratch, edited, tab_width);
    if (left < 0) continue;
    left = 4 * left + (suspect.dropped ? 2 : 0) + (suspect.weak ? 5 : 0);
    if (best < 0 || left <= best) {
      best = left;
      winner = i;
    }
  }
  // A line in the form that starts with the name of a function without its '(' is tried
  // too, last: it wins ties.
  bool bare = false;
  if (region.net < 0 && region.bare_call.line >= s.unbalanced_line) {
    std::size_t line = static_cast<std::size_t>(region.bare_call.line - s.unbalanced_line);
    if (line < line_starts.size()) {
      std::size_t at = line_starts[line] + static_cast<std::size_t>(region.bare_call.column) - 1;
      edited.assign(text.data(), text.size());
      edited.insert(at, 1, '(');
      long left = disagreements(*scratch, edited, tab_width);
      if (left >= 0 && (best < 0 || 4 * left <= best)) bare = true;
    }
  }
  if (bare) {
    // A suspect there says it with its evidence.
    for (const Suspect &suspect : suspects) {
      if (suspect.kind == Suspect::Kind::kMissingOpen && suspect.at.line == region.bare_call.line &&
          suspect.at.column == region.bare_call.column) {
        out.push_back(suspect_group(suspect));
        return true;
      }
    }
    out.push_back(one(Severity::kError, region.bare_call,
                      std::string("missing '(' before ") + region.bare_name +
                          ": a line inside a form starts with a function's name"));
    return true;
  }
  if (best < 0) return false;
  out.push_back(suspect_group(suspects[winner]));
  return true;
}

}  // namespace

void culprit_begin(CulpritScanner &s) {
  s.mode = Mode::kCode;
  s.pos = {1, 1};
  s.vcol = 0;
  s.line_head = true;
  s.line_tabs = s.head_tabs = false;
  s.tab_width = 8;
  for (std::size_t k = 0; k < 3; ++k) s.lead_vcols[k] = s.head_vcols[k] = s.tab_votes[k] = 0;
  s.head_real_depth = 0;
  s.line_quotes = false;
  s.depth = 0;
  s.outer = s.string_at = s.comment_at = {0, 0};
  s.stray_count = 0;
  s.bare_at = {0, 0};
  s.line_depth = s.flat_level = 0;
  s.flat_end = s.flat_culprit = {0, 0};
  s.flat_deeper = 0;
  s.note_count = 0;
  s.closed[0] = false;
  s.model_depth = 0;
  s.model_strays = 0;
  s.evidence = true;
  s.nested = false;
  s.suspect_count = 0;
  s.last_left_open = -1;
  s.closers_under_line = s.closers_under_body = 0;
  s.content_end = {0, 0};
  s.head_line = 0;
  s.head_at = {0, 0};
  s.head_indent = 0;
  s.head_depth = s.low_depth = 0;
  s.this_indent = 0;
  s.gap_count = 0;
  s.blank_run_lines = 0;
  s.separated_forms = s.tight_forms = 0;
  s.end_line = 0;
  s.comment_vcol = 0;
  s.comment_head = {0, 0};
  s.lone_closers = s.stacked_closers = 0;
  s.string_head = false;
  s.string_swallows = false;
  s.swallow_at = s.swallow_code = {0, 0};
  s.swallowed = false;
  s.swallow_open = false;
  s.string_code = s.string_end = s.swallow_end = {0, 0};
  s.string_lines = false;
  s.closed_swallower = false;
  s.region_count = 0;
  s.regions_overflow = false;
  s.regions_seen = 0;
  s.region = {1, 0, 0, 0, {0, 0}, {}};
  s.name_head = false;
  s.line_name_size = 0;
  s.region_text.clear();
  s.region_whole = true;
  s.unbalanced_text.clear();
  s.unbalanced_line = 0;
  s.open_fresh = s.in_word = s.head_pending = false;
  s.head_size = 0;
  s.open_words = 0;
}

void culprit_feed(CulpritScanner &s, std::string_view in) {
  for (char c : in) {
    step(s, c);
    if (!s.region_whole) continue;
    if (s.region_text.size() < kCulpritRegionBytes) {
      s.region_text.push_back(c);
    } else {
      s.region_whole = false;
      std::string().swap(s.region_text);
    }
  }
}

void culprit_end(CulpritScanner &s, std::vector<Diagnostic> &out) {
  bool string_open = s.mode == Mode::kString || s.mode == Mode::kStringEscape;
  if (string_open && s.string_swallows && !s.swallowed) record_swallower(s, true);
  bool inline_open = s.mode == Mode::kInline || s.mode == Mode::kInlineBar;
  if (s.stray_count == 0 && s.depth == 0 && !string_open && !inline_open) {
    culprit_begin(s);
    return;  // balanced
  }
  s.evidence = s.evidence && s.nested;
  if (s.evidence && s.model_depth > 0 && !string_open && !inline_open) {
    // The end of the text ends every form, as a line in the first column would.
    s.end_line = s.pos.line;
    s.pos.line = 0;
    left_open(s, 0);
  }
  end_region(s);
  // A form in the first column left open over lines, with blank lines before the next code:
  // in a file that puts its ')' on lines of their own, its lone ')' stood on the blank line
  // right above the next code, or on the first of those that separate top-level forms.
  if (s.lone_closers > s.stacked_closers) {
    for (std::size_t i = 0; i < s.suspect_count; ++i) {
      Suspect &suspect = s.suspects[i];
      TextPosition blank = s.tight_forms >= s.separated_forms ? suspect.tight : suspect.separated;
      if (suspect.kind == Suspect::Kind::kLeftOpen && blank.line != 0) suspect.at = blank;
    }
  }
  bool localized = s.evidence && !string_open && !inline_open && s.regions_seen >= 2 &&
                   s.region_count > 0 && !s.regions_overflow && localize(s);
  std::vector<Group> first;
  if (s.evidence && s.region_count == 1 && !s.regions_overflow && s.unbalanced_line != 0 &&
      !string_open && !inline_open && !s.swallowed && try_repairs(s, first)) {
    for (Group &group : first) {
      for (Diagnostic &d : group.items) out.push_back(std::move(d));
    }
    culprit_begin(s);
    return;
  }
  std::size_t active = 0;
  for (std::size_t i = 0; i < s.suspect_count; ++i) active += s.suspects[i].dropped ? 0 : 1;
  bool clean = localized || (s.evidence && s.model_depth == 0 && s.model_strays == 0 &&
                             !string_open && !inline_open);
  bool with_string = true;
  // A string that swallowed code before the first repair comes first: after a lost '"' the
  // rest of the text is read out of step, and the repairs after it are its echoes.
  bool string_first = s.swallowed;
  for (std::size_t i = 0; i < s.suspect_count && string_first; ++i) {
    if (!s.suspects[i].dropped && !after(s.suspects[i].at, s.swallow_at)) string_first = false;
  }
  if (s.evidence && active > 0 && !string_first && !inline_open &&
      (clean || (!s.swallowed && active <= 2))) {
    for (std::size_t i = 0; i < s.suspect_count; ++i) {
      if (!s.suspects[i].dropped) first.push_back(suspect_group(s.suspects[i]));
    }
    std::stable_sort(first.begin(), first.end());
  } else if (s.swallowed) {
    bool code = s.swallow_code.line != 0;
    Group group = s.swallow_open ? one(Severity::kError, s.swallow_at,
                                       "string never closed: it runs on over lines of code")
                  : code         ? one(Severity::kWarning, s.swallow_at,
                                       "string runs over lines into what looks like code: a '\"' "
                                               "may be missing")
                                 : one(Severity::kWarning, s.swallow_at,
                                       "string runs over lines and ends right before a word: a "
                                               "'\"' may be missing");
    if (code) {
      add_note(group, s.swallow_code, "this line inside the string looks like code");
    } else {
      add_note(group, s.swallow_end, "the string ends here: its quotes pair up wrongly");
    }
    first.push_back(std::move(group));
    with_string = !s.swallow_open;
  }
  if (!clean || string_first || first.empty()) {
    for (Group &group : plain_facts(s, with_string)) first.push_back(std::move(group));
  }
  for (Group &group : first) {
    for (Diagnostic &d : group.items) out.push_back(std::move(d));
  }
  culprit_begin(s);
}

std::vector<Diagnostic> culprit_check(std::string_view source) {
  auto state = std::make_unique<CulpritScanner>();
  culprit_begin(*state);
  culprit_feed(*state, source);
  std::vector<Diagnostic> out;
  culprit_end(*state, out);
  return out;
}

}  // namespace qv
