# What users install: `cmake --install` of this build into a scratch prefix, and the
# .tar.gz that CPack makes of it, hold exactly the expected files (no test program, no
# stand-in host), and the installed tool and add-on work.
if(WIN32 OR NOT CMAKE_HOST_UNIX)
  return()
endif()
add_test(NAME package_contents
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-package.sh build ${CMAKE_BINARY_DIR})
