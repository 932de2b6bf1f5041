# CLI11, the command-line parser of the qv tool: header only, so one copy of its headers
# serves every target. Defines the target CLI11::CLI11 when the headers are found.
#
# A native build takes the system's package (its CMake config, or the headers on the
# include path). A cross build looks in the target's root first, then takes the build
# machine's headers: only the CLI/ folder is copied into the build tree and put on the
# include path, so the build machine's other headers (its C library's) never reach the
# cross compiler.
if(TARGET CLI11::CLI11)
  return()
endif()

find_package(CLI11 CONFIG QUIET)
if(CLI11_FOUND)
  return()
endif()

find_path(QV_CLI11_INCLUDE_DIR CLI/CLI.hpp)
set(qv_cli11_dir ${QV_CLI11_INCLUDE_DIR})
if(NOT QV_CLI11_INCLUDE_DIR AND CMAKE_CROSSCOMPILING)
  find_path(QV_CLI11_HOST_INCLUDE_DIR CLI/CLI.hpp NO_CMAKE_FIND_ROOT_PATH)
  if(QV_CLI11_HOST_INCLUDE_DIR)
    set(qv_cli11_dir ${CMAKE_BINARY_DIR}/cli11/include)
    file(REMOVE_RECURSE ${qv_cli11_dir})
    file(COPY ${QV_CLI11_HOST_INCLUDE_DIR}/CLI DESTINATION ${qv_cli11_dir})
  endif()
endif()

if(qv_cli11_dir)
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${qv_cli11_dir})
endif()
