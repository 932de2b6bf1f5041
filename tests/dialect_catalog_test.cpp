#include <gtest/gtest.h>

#include "dialect/catalog.h"

namespace {

TEST(DialectCatalog, KnowsTheDialectsNamesInAnyCase) {
  struct Row {
    const char *name;
    bool known;
  };
  const Row rows[] = {
      // Core functions and special forms, first and last in byte order among them.
      {"*", true},
      {"+", true},
      {"1-", true},
      {"/=", true},
      {"zerop", true},
      {"setq", true},
      {"defun-q", true},
      {"cond", true},
      {"foreach", true},
      {"cadddr", true},
      {"entget", true},
      {"ssget", true},
      {"command-s", true},
      {"getpoint", true},
      {"start_dialog", true},
      {"*push-error-using-command*", true},
      // Visual LISP.
      {"vl-catch-all-apply", true},
      {"vl-string-search", true},
      {"vl-list*", true},
      {"vl-string->list", true},
      {"vl-load-com", true},
      // Case.
      {"SETQ", true},
      {"Vl-Sort", true},
      {"STRCAT", true},
      {"VLAX-FOR", true},
      // Families known by prefix.
      {"vla-get-name", true},
      {"vlax-for", true},
      {"vlax-get-acad-object", true},
      {"vlr-object-reactor", true},
      {"acet-ss-drag-move", true},
      {"DOS_GETDIR", true},
      {"vla-", false},
      {"vlax", false},
      {"dos-getdir", false},
      {"acet", false},
      // Not the dialect's.
      {"foo", false},
      {"read-table", false},
      {"my-helper", false},
      {"c:go", false},
      {"", false},
      {"setq2", false},
      {"sete", false},
      {"vl-", false},
      {"vl-sortx", false},
      {"ca", false},
      {"cddddar", false},
      {"{", false},
      {"~~", false},
      {"zerop ", false},
  };
  for (const Row &row : rows) {
    EXPECT_EQ(qv::is_dialect_function(row.name), row.known) << '"' << row.name << '"';
  }
}

}  // namespace
