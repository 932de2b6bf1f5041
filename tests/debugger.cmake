# The debugger's LISP side in the console, end to end: session transcripts and the round
# trip of example programs through their work files.
qv_add_test(debugger_e2e_test
  SOURCES debugger_e2e_test.cpp e2e/run_icad.cpp
  LIBS)
target_include_directories(debugger_e2e_test PRIVATE ${PROJECT_SOURCE_DIR})
add_dependencies(debugger_e2e_test icad qv qv_lisp)

# Every file of the shared corpus of real programs loads through the debugger as it does plain.
qv_add_test(debugger_corpus_test
  SOURCES debugger_corpus_test.cpp e2e/run_icad.cpp
  LIBS)
target_include_directories(debugger_corpus_test PRIVATE ${PROJECT_SOURCE_DIR})
add_dependencies(debugger_corpus_test icad qv qv_lisp)
