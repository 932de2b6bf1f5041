# The debug adapter (qv dap) driven by a client written in the tests, end to end with the
# console host.
include(${PROJECT_SOURCE_DIR}/cmake/nlohmann_json.cmake)
if(TARGET qv_dap AND TARGET nlohmann_json::nlohmann_json)
  qv_add_test(dap_session_test
    SOURCES dap_session_test.cpp
    LIBS qv_dap nlohmann_json::nlohmann_json)
  target_include_directories(dap_session_test PRIVATE ${PROJECT_SOURCE_DIR})
  add_dependencies(dap_session_test qv_tool icad qv qv_lisp)
endif()
