# What a user installs, and the packages CPack makes of it. Included by the top-level
# CMakeLists.txt after every target is defined.
#
# Linux (`cmake --install build --prefix P`, and the .tar.gz that `cpack` or the `package`
# target makes of the same tree):
#   P/bin/qv                      the command-line tool
#   P/lib/qv/qv.so, qv.dcl, qv.lsp  the add-on: library, dialog file and the debugger's
#                                 LISP side, in one folder as the host wants them
#   P/lib/qv/icad                 the console host, which qv dap's launch runs
#   P/share/man/man1/qv.1         the tool's manual page
#   P/share/doc/qv/LICENSE, README.md
# Windows (`cmake --build build-win --target package`: a .zip holding one folder):
#   qv.dll qv.dcl qv.lsp qv.exe LICENSE.txt README.txt
#   console\icad.exe, console\DCL.dll   the console host, which qv dap's launch runs (in a
#                                 folder of its own: its DCL.dll is not the CAD host's)
#
# The console host is there for debugging from the editor: a launch runs the program in
# it, with the add-on and qv.lsp of the package. Neither installs the test programs or
# GoogleTest.
set(QV_LISP_SIDE ${PROJECT_SOURCE_DIR}/lisp/qv.lsp)

if(WIN32)
  set(qv_addon_dir .)
  set(qv_tool_dir .)
  # Text files for a Windows folder: .txt names and CR LF line ends, so that Notepad
  # shows them as written.
  set(qv_text_dir ${CMAKE_BINARY_DIR}/package)
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${qv_text_dir}/LICENSE.txt
    @ONLY NEWLINE_STYLE CRLF)
  configure_file(${PROJECT_SOURCE_DIR}/win/README.txt ${qv_text_dir}/README.txt
    @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${qv_text_dir}/LICENSE.txt ${qv_text_dir}/README.txt DESTINATION .)
else()
  include(GNUInstallDirs)
  set(qv_addon_dir lib/qv)
  set(qv_tool_dir ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/doc/qv.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

install(TARGETS qv LIBRARY DESTINATION ${qv_addon_dir} RUNTIME DESTINATION ${qv_addon_dir})
install(FILES ${PROJECT_SOURCE_DIR}/dialogs/qv.dcl DESTINATION ${qv_addon_dir})
# The debugger's LISP side.
install(FILES ${QV_LISP_SIDE} DESTINATION ${qv_addon_dir})
if(TARGET qv_tool)
  install(TARGETS qv_tool RUNTIME DESTINATION ${qv_tool_dir})
endif()
if(TARGET icad)
  if(WIN32)
    # The files alone: their import libraries are for linking the add-on, not for users.
    install(PROGRAMS $<TARGET_FILE:icad> DESTINATION console)
    if(TARGET standin_dcl)
      install(PROGRAMS $<TARGET_FILE:standin_dcl> DESTINATION console)
    endif()
  else()
    install(TARGETS icad RUNTIME DESTINATION ${qv_addon_dir})
  endif()
endif()

set(CPACK_PACKAGE_NAME qv)
set(CPACK_PACKAGE_VENDOR "the qv authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Line markers, parenthesis depth and balance checks for LISP in the CAD host")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME qv-${PROJECT_VERSION}-windows-x64)
else()
  set(CPACK_GENERATOR TGZ)
  string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" qv_system)
  set(CPACK_PACKAGE_FILE_NAME qv-${PROJECT_VERSION}-${qv_system})
endif()
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/\\\\.git$" "/build[^/]*/" "/out/")
include(CPack)
