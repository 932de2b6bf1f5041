# The debug adapter (qv dap) driven by a client written in the tests, end to end with the
# console host.
include(${PROJECT_SOURCE_DIR}/cmake/nlohmann_json.cmake)
if(TARGET qv_tool)
  qv_add_test(dap_session_test
    SOURCES dap_session_test.cpp
    LIBS qv_dap nlohmann_json::nlohmann_json)
  target_include_directories(dap_session_test PRIVATE ${PROJECT_SOURCE_DIR})
  add_dependencies(dap_session_test qv_tool icad qv qv_lisp)
endif()
qv_add_test(dap_bindings_test SOURCES dap_bindings_test.cpp LIBS qv_dap)
target_include_directories(dap_bindings_test PRIVATE ${PROJECT_SOURCE_DIR})
qv_add_test(dap_columns_test SOURCES dap_columns_test.cpp LIBS qv_dap)
target_include_directories(dap_columns_test PRIVATE ${PROJECT_SOURCE_DIR})

# Emacs's dap-mode debugs through the configuration users load (editors/emacs/qv-dap.el),
# when Emacs is installed; the test reports itself skipped without dap-mode.
find_program(QV_EMACS emacs)
if(QV_EMACS AND TARGET qv_tool AND TARGET icad)
  set(emacs_home ${CMAKE_CURRENT_BINARY_DIR}/emacs_dap)
  file(MAKE_DIRECTORY ${emacs_home})
  add_test(NAME EmacsDapMode.LaunchStopsAndEnds
    COMMAND ${QV_EMACS} --batch -l ${PROJECT_SOURCE_DIR}/tests/emacs_dap_test.el
      ${PROJECT_SOURCE_DIR} $<TARGET_FILE:qv_tool> $<TARGET_FILE:icad> ${emacs_home})
  set_tests_properties(EmacsDapMode.LaunchStopsAndEnds PROPERTIES
    SKIP_RETURN_CODE 77 TIMEOUT 120 ENVIRONMENT "HOME=${emacs_home}")
endif()

# The protocol's own test client (npm's @vscode/debugadapter-testsupport, installed in
# tests/dap-client by scripts/install-deps.sh --editors), when node is installed; the test
# reports itself skipped without the package.
find_program(QV_NODE node)
if(QV_NODE AND TARGET qv_tool AND TARGET icad)
  add_test(NAME DapClient.LaunchBreakpointAndError
    COMMAND ${QV_NODE} ${PROJECT_SOURCE_DIR}/tests/dap-client/session.test.js)
  set_tests_properties(DapClient.LaunchBreakpointAndError PROPERTIES
    SKIP_RETURN_CODE 77 TIMEOUT 120
    ENVIRONMENT "QV_DAP_QV=$<TARGET_FILE:qv_tool>;QV_DAP_ICAD=$<TARGET_FILE:icad>")
endif()
