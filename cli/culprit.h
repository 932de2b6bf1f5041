// The culprit finder: reads LISP source text that does not balance and says where the
// mistake most likely is, as diagnostics with line and column.
//
// It reads the text as the balance checker does (strings, escapes, ';' and ";| |;" comments)
// and compares two structures: the one the parentheses give and the one the indentation
// gives. Real code is indented: a line that starts with code lies inside every form whose '('
// is further left, and outside the others. The finder follows the parentheses and, at the
// first code byte of each line, repairs its own copy of the open forms where the indentation
// disagrees, remembering each repair as a suspect:
// - kLeftOpen: the line starts at or left of the '(' of open forms: they were left open. The
//   culprit is the end of the last line with code before it (where the ')' is missing); a
//   note goes to the outermost such '('. A line that starts with ')' left of the line of the
//   form it closes says the same of the forms in between (and one right under that line, in
//   a file that puts its lone ')' under the body of their forms: the finder counts which of
//   the two styles the file follows). Where a line of blanks just above was left by a deleted
//   lone ')', the culprit is that line. The end of the text ends every form.
// - kClosedEarly: the line starts right of the '(' of the form that a ')' since the line
//   above closed at this depth (a form that starts its line, or one over lines that is not
//   the first element of its own: clause bodies are indented right of their test), or a
//   lone ')' stands under the line of such a form: that ')' closed it too early (a ')' too
//   many, or a '(' missing before it). The culprit is that ')'; a note goes to the line whose
//   indentation says the form goes on.
// - kMissingOpen: the line is indented deeper than the line with code before it, though that
//   line left no form open: it probably lacks its '('. The culprit is that line's first code
//   byte; a note goes to the deeper line.
// A call whose line ends right after its first word holds the lines indented from where its
// line starts (the list of arguments of a defun or lambda holds no forms that way); a ')'
// that starts a line under the '(' that starts an earlier line closes that form, so a form
// opened later on that line and still open lacks its ')' at that line's end. Display columns
// count characters (tabs to multiples of 8; UTF-8 continuation bytes and a byte order mark
// at the start take no room).
// A repair that the text later undoes (a form added by a repair and ended by indentation
// alone) was the style, not a mistake: both suspects are dropped. So is the last form left
// open when a ')' then finds nothing open in the repaired structure: the parentheses went on
// as if that form were still open. And a form left open at one line and one closed too
// early at the next are one line standing alone too far left: both are dropped.
//
// A string that runs over lines and swallows what looks like code (a newline, blanks, then
// '(') is the likely culprit when a '"' was lost: it is reported where it began, as an error
// when it is still open at the end, else as a warning when its closing quote stands right
// before a word (the opening quote of a later string: the quotes pair up wrongly). A string
// over lines that ends so is suspected even without code in it; one that ends before a blank
// or a parenthesis may hold text or code on purpose and is not, unless it swallowed code and
// blanks then a word follow it on its line.
//
// The text is cut into regions at each line that starts with '(' in its first column (the
// top-level forms of most files). A single mistake unbalances one region: when some regions
// do not balance, only the suspects in those that explain their imbalance are kept (a form
// left open where a ')' lacks; the others where there is one too many), a form left open
// and one reopened later in a region cancelling each other; when one region alone is off by
// one parenthesis and short enough to be kept (kCulpritRegionBytes), each such suspect's
// repair is tried on a copy of it and the one leaving the fewest disagreements is reported
// alone (when the file's lines indented with tabs agree with their depth better with tabs
// of 2 or 4 columns, the region is first read again with that width for its suspects).
//
// What is reported at the end:
// - when a string swallowed code before the first repair: that string first, then the plain
//   facts below (after a lost '"' the rest is read out of step: repairs after it are echoes);
// - else, when the repairs explain the whole imbalance (the repaired forms all close, no ')'
//   is left over, no string or inline comment is open): the suspects, in the order of their
//   lines;
// - else, when a string swallowed code: that string first, then the plain facts;
// - else, when one or two suspects were found: they come first, then the plain facts;
// - nothing of the indentation when no line inside an open form was indented right of its
//   '(' (flat code, one-line files);
// - else the plain facts, as the balance checker gives them: each ')' with nothing open, a
//   string or inline comment never closed (where it began), the outermost '(' never closed,
//   with a note at each '(' in column 1 met inside an open form. A string or an inline
//   comment never closed comes first; a ')' with nothing open after a line that began
//   outside every form with a word is reported as that line's missing '(' (with a note at
//   the ')'); and where a line in column 1 inside the outermost open form starts deeper
//   than the first such line, the end of the last line at that first line's depth comes
//   first, as a missing ')'.
// A text that balances gives no diagnostics.
//
// The finder is pure and streams: input may arrive in pieces of any size, and its memory is
// bounded whatever the input's size (forms nested deeper than kCulpritDepth turn the
// indentation evidence off; suspects and ')' with nothing open are kept up to a limit; two
// regions of at most kCulpritRegionBytes are kept for the repairs).
#ifndef QV_CLI_CULPRIT_H
#define QV_CLI_CULPRIT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Open forms kept with their positions; deeper nesting turns the indentation evidence off.
constexpr std::size_t kCulpritDepth = 512;
// Suspects kept; more make the indentation no evidence.
constexpr std::size_t kCulpritSuspects = 32;
// ')' with nothing open reported one by one; more are counted in a last note.
constexpr std::size_t kCulpritStrays = 64;
// Top-level forms whose parentheses do not balance, kept; more make them no evidence.
constexpr std::size_t kCulpritRegions = 16;
// Bytes of a top-level form kept to try repairs on; a longer one is judged as it is read.
constexpr std::size_t kCulpritRegionBytes = 32 * 1024;

struct Diagnostic {
  enum class Severity : std::uint8_t { kError, kWarning, kNote };
  Severity severity;
  std::uint64_t line;    // from 1
  std::uint64_t column;  // byte in the line, from 1
  std::string message;
};

// A place in the text.
struct TextPosition {
  std::uint64_t line;    // from 1
  std::uint64_t column;  // from 1
};

// Finder state; culprit_begin() sets every field to its start value.
struct CulpritScanner {
  enum class Mode : std::uint8_t {
    kCode,
    kString,
    kStringEscape,
    kComment,
    kSemicolon,  // right after a ';' in code
    kInline,     // inside ";| |;"
    kInlineBar   // inside ";| |;", right after a '|'
  };
  struct Form {
    TextPosition open;      // its '(' (for a repair's form: where it was missing)
    TextPosition close;     // the ')' that closed it, once closed
    std::uint64_t vcol;     // display column of the '(' (tabs to multiples of 8), from 0
    std::uint64_t indent;   // display column where the code of the '(' line starts
    int suspect;            // the suspect whose repair put it here, or -1
    bool leads;             // only quotes stand before its '(' on its line
    bool first;             // the first element of the form around it
    bool hangs;             // does not start its line, and its line ends after its first word:
                            // its lines are indented from where its line starts
    TextPosition line_end;  // the end of the code of its '(' line, once that line ended
    bool definer;           // its first word is defun, defun-q or lambda
    bool args;              // a list in a form whose first word is one of those
  };
  struct Suspect {
    enum class Kind : std::uint8_t { kLeftOpen, kClosedEarly, kMissingOpen };
    Kind kind;
    TextPosition at;          // the culprit
    TextPosition note;        // where its note points
    std::uint64_t form_line;  // kLeftOpen, kClosedEarly: the line where the form opened
    std::uint64_t line;       // the line whose indentation gave the evidence
    bool dropped;             // undone by the text later on
    bool weak;                // the evidence was a ')' right under its form's line, in a file
                              // that puts its ')' under the body of their forms, or a line
                              // indented with tabs next to one without, or the other way
                              // round (the width of a tab in its author's editor is unknown)
    // kLeftOpen of a form in the first column, blank lines before the next code: the blank
    // line right above that code, and the first of two or more blank lines there (line 0
    // when none).
    TextPosition tight;
    TextPosition separated;
  };

  // A stretch of text from a line that starts with '(' in its first column to the next such
  // line: a top-level form in most files, with what follows it.
  struct Region {
    std::uint64_t line;         // where it starts
    std::int64_t net;           // '(' less ')' in it
    std::size_t suspects_from;  // its suspects: suspects[suspects_from .. suspects_to)
    std::size_t suspects_to;
    // The first line inside a form that starts with the name of a function or special form
    // of the dialect (if, setq, ...) with no '(' before it (line 0 when none), and that name.
    TextPosition bare_call;
    char bare_name[12];
  };

  Mode mode;
  TextPosition pos;    // of the next byte
  std::uint64_t vcol;  // display column of the next byte, from 0
  bool line_head;      // no byte but blanks read yet on this line
  bool line_quotes;    // only quotes read since the first code byte of this line
  bool line_tabs;      // a tab stands in the blanks that start this line
  bool head_tabs;      // and in those of the last line whose first byte was code
  // The width of a tab (8 unless set after culprit_begin()), and what the file says of it:
  // the columns of this line's code and of the last code line's for tabs of 2, 4 and 8, the
  // depth at the start of that line, and for each width the lines indented with tabs (or
  // after such a line) whose column agrees with the change of depth.
  std::uint64_t tab_width;
  std::uint64_t lead_vcols[3];
  std::uint64_t head_vcols[3];
  std::int64_t head_real_depth;
  std::uint64_t tab_votes[3];
  bool name_head;              // reading the word that starts this line
  char line_name[12];          // its first bytes
  std::size_t line_name_size;  // its length
  TextPosition line_name_at;   // where it starts
  bool line_name_inside;       // a form was open there
  bool open_fresh;             // a '(' was read on this line, and no ')' since
  bool in_word;                // the last byte read was part of a word
  std::uint64_t open_words;    // words read since that '('
  bool head_pending;           // the first word of the last form opened is still being read
  char head_word[8];           // its first bytes, in lower case
  std::size_t head_size;       // its length

  // The text's own structure.
  std::int64_t depth;                        // '(' open, never below 0
  TextPosition outer;                        // the outermost open '('
  TextPosition string_at;                    // where the open string began
  TextPosition comment_at;                   // where the open inline comment began
  TextPosition strays[kCulpritStrays];       // ')' with nothing open
  TextPosition stray_opens[kCulpritStrays];  // for each, the start of a line before it that
                                             // began outside every form with a word (where
                                             // its '(' is likely missing), or line 0
  std::uint64_t stray_count;
  TextPosition bare_at;  // the start of the last line that began outside every form with a
                         // word, while no ')' has claimed it (line 0 when none)
  // Code without indentation: the depth at the start of this line; the depth of the first
  // line in column 1 inside the outermost open form (its level), and the end of the last
  // line that started at that level; once a later line in column 1 starts deeper, that end
  // (where a ')' is likely missing) and that line.
  std::int64_t line_depth;
  std::int64_t flat_level;
  TextPosition flat_end;
  TextPosition flat_culprit;
  std::uint64_t flat_deeper;
  struct Note {
    std::uint64_t line;
    std::int64_t depth;
  } notes[16];  // '(' in column 1 inside open forms, depths increasing
  std::size_t note_count;

  // The structure repaired by the indentation.
  Form forms[kCulpritDepth];   // forms[i]: the open form at depth i, or the last closed one
  bool closed[kCulpritDepth];  // forms[i] holds a form closed since the last '(' at depth i
  std::int64_t model_depth;
  std::uint64_t model_strays;
  bool evidence;  // the indentation is still taken as evidence
  bool nested;    // a line inside an open form was indented right of its '(': the text is
                  // indented at all (flat code and one-line files give no evidence)
  Suspect suspects[kCulpritSuspects];
  std::size_t suspect_count;
  int last_left_open;  // the last kLeftOpen suspect, or -1
  // Lines that start with the ')' of a form spanning lines, under that form's line or right of
  // it (under its body): which of the two styles the file follows.
  std::uint64_t closers_under_line;
  std::uint64_t closers_under_body;

  // Top-level forms: those that do not balance, and the one being read.
  Region regions[kCulpritRegions];
  std::size_t region_count;
  bool regions_overflow;  // more did not balance than are kept
  std::uint64_t regions_seen;
  Region region;
  std::string region_text;        // the bytes of the region being read, while it is short
  bool region_whole;              // region_text holds them all
  std::string unbalanced_text;    // the first region that did not balance, when held whole
  std::uint64_t unbalanced_line;  // its first line (0 when not held)

  // Lines: the last byte of code or string before this line, and the last line whose first
  // byte was code.
  TextPosition content_end;   // just past that byte; line 0 when none yet
  std::uint64_t head_line;    // that line, 0 when none yet
  TextPosition head_at;       // its first code byte
  std::uint64_t head_indent;  // display column of that byte
  std::int64_t head_depth;    // forms of the repaired structure open before that byte
  std::int64_t low_depth;     // the fewest open since
  std::uint64_t this_indent;  // display column of the first code byte of this line
  // The first lines without code since the last line with code: blanks only, or a comment
  // after blanks.
  struct Gap {
    TextPosition at;     // the end of the blanks
    std::uint64_t vcol;  // its display column
    bool comment;        // a comment follows
  } gaps[4];
  std::size_t gap_count;
  Gap last_gap;                   // the last line without code, when gap_count > 0
  Gap blank_run;                  // the first of the blank lines that end at last_gap
  std::uint64_t blank_run_lines;  // how many (0 when last_gap is a comment)
  // Top-level forms right after a blank line, and right after a line with code.
  std::uint64_t separated_forms;
  std::uint64_t tight_forms;
  std::uint64_t end_line;      // at the end: the line after the last
  std::uint64_t comment_vcol;  // display column of the comment that starts this line, if any
  TextPosition comment_head;   // and its ';' (line 0 when none)
  // Forms over lines closed by a ')' that starts its line, and by one after other code.
  std::uint64_t lone_closers;
  std::uint64_t stacked_closers;

  // Strings that swallow code.
  bool string_head;           // inside a string, only blanks since its last newline
  bool string_swallows;       // the open string has a line that starts with '('
  TextPosition string_code;   // the first such line's '('
  bool string_lines;          // the open string has a newline
  TextPosition string_end;    // where the last string closed
  bool closed_swallower;      // a string over lines closed right before the next byte
  TextPosition swallow_end;   // where the first swallowing string closed
  TextPosition swallow_at;    // the first string that swallowed code: where it began
  TextPosition swallow_code;  // and its first line that looks like code
  bool swallowed;             // such a string was seen
  bool swallow_open;          // and it is still open at the end
};

// Resets the finder for a new text.
void culprit_begin(CulpritScanner &state);
// Reads the next piece of text (read the Windows way).
void culprit_feed(CulpritScanner &state, std::string_view in);
// Ends the text: appends its diagnostics to `out` and resets the finder.
void culprit_end(CulpritScanner &state, std::vector<Diagnostic> &out);

// Convenience for whole texts.
std::vector<Diagnostic> culprit_check(std::string_view source);

}  // namespace qv

#endif  // QV_CLI_CULPRIT_H
