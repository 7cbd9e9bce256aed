# Installs the build into a scratch prefix, as `cmake --install` does for a user, and checks
# that the program and its manual page land where a Linux user looks for them.
# Usage: cmake -DBUILD=<build dir> -DPREFIX=<scratch prefix> -P check_install.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(installed bin/vizezoro share/man/man1/vizezoro.1)
  if(NOT EXISTS "${PREFIX}/${installed}")
    message(FATAL_ERROR "cmake --install did not put ${installed} in place")
  endif()
endforeach()
execute_process(COMMAND "${CMAKE_COMMAND}" -E env VIZEZORO_PORT=sim "${PREFIX}/bin/vizezoro" /nonexistent.hex
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_QUIET)
if(NOT status EQUAL 1 OR NOT out MATCHES "Cannot open file /nonexistent.hex")
  message(FATAL_ERROR "the installed program did not run: status ${status}, output ${out}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
