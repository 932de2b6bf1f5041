qv_add_test(text_test SOURCES text_test.cpp LIBS qv_text)
qv_add_test(lexer_test SOURCES lexer_test.cpp LIBS qv_lexer)
qv_add_test(instrumenter_test SOURCES instrumenter_test.cpp LIBS qv_scanners)
qv_add_test(instrumenter_corpus_test SOURCES instrumenter_corpus_test.cpp LIBS qv_scanners qv_text)
qv_add_test(dialect_catalog_test SOURCES dialect_catalog_test.cpp LIBS qv_dialect)
qv_add_test(debug_marks_test SOURCES debug_marks_test.cpp LIBS qv_scanners)
qv_add_test(debug_marks_corpus_test SOURCES debug_marks_corpus_test.cpp LIBS qv_scanners qv_text)
qv_add_test(depth_scanner_test SOURCES depth_scanner_test.cpp LIBS qv_scanners)
qv_add_test(handlers_test SOURCES qvload_test.cpp qvprepare_test.cpp testlsp_test.cpp qvcheck_test.cpp
  qvtracefile_test.cpp
  LIBS qv_app standin_host standin_dcl)
add_test(NAME qv_exports COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/check-exports.sh $<TARGET_FILE:qv>)
