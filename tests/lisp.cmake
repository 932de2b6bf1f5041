# Tests of the host's LISP (standin/lisp): one program per module, and the load check of
# the shared corpus of real programs.
foreach(module value reader printer eval builtins builtins_vl builtins_string builtins_file units
    corpus)
  qv_add_test(lisp_${module}_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/lisp_${module}_test.cpp
    LIBS standin_lisp)
  target_include_directories(lisp_${module}_test PRIVATE ${PROJECT_SOURCE_DIR})
endforeach()
