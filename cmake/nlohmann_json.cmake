# nlohmann-json, the JSON library of the debug adapter: header only. Defines the target
# nlohmann_json::nlohmann_json, and stops the configuration, naming the package to install,
# when the headers are not found: qv dap is always built.
#
# A native build takes the system's package. A cross build looks in the target's root
# first, then takes the build machine's headers: only the nlohmann/ folder is copied into
# the build tree and put on the include path, as for CLI11 (see cli11.cmake).
if(TARGET nlohmann_json::nlohmann_json)
  return()
endif()

if(NOT CMAKE_CROSSCOMPILING)
  find_package(nlohmann_json CONFIG QUIET)
  if(nlohmann_json_FOUND)
    return()
  endif()
endif()

find_path(QV_JSON_INCLUDE_DIR nlohmann/json.hpp)
set(qv_json_dir ${QV_JSON_INCLUDE_DIR})
if(NOT QV_JSON_INCLUDE_DIR AND CMAKE_CROSSCOMPILING)
  find_path(QV_JSON_HOST_INCLUDE_DIR nlohmann/json.hpp NO_CMAKE_FIND_ROOT_PATH)
  if(QV_JSON_HOST_INCLUDE_DIR)
    set(qv_json_dir ${CMAKE_BINARY_DIR}/nlohmann_json/include)
    file(REMOVE_RECURSE ${qv_json_dir})
    file(COPY ${QV_JSON_HOST_INCLUDE_DIR}/nlohmann DESTINATION ${qv_json_dir})
  endif()
endif()

if(qv_json_dir)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${qv_json_dir})
endif()

if(NOT TARGET nlohmann_json::nlohmann_json)
  message(FATAL_ERROR
    "nlohmann-json, the JSON library of qv dap, was not found: install the Debian package "
    "nlohmann-json3-dev (scripts/install-deps.sh does), or give the folder that holds "
    "nlohmann/json.hpp as -DQV_JSON_INCLUDE_DIR=DIR")
endif()
