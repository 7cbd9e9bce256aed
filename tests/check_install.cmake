# SPDX-License-Identifier: GPL-2.0-or-later
# Copyright (C) 2026 the vizezoro developers

# Installs the build into a scratch prefix, as `cmake --install` does for a user, and checks
# that the program, its manual page and its bash completion land where a Linux user looks
# for them.
# Usage: cmake -DBUILD=<build dir> -DSCRATCH=<folder for scratch prefixes> -P check_install.cmake
#
# Each run installs into a prefix of its own: suites that run at once on one build must not
# remove each other's installation halfway through.
file(MAKE_DIRECTORY "${SCRATCH}")
execute_process(COMMAND mktemp -d "${SCRATCH}/install-check.XXXXXX"
                RESULT_VARIABLE made OUTPUT_VARIABLE PREFIX OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "cannot make a scratch prefix in ${SCRATCH}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(installed bin/vizezoro share/man/man1/vizezoro.1 share/bash-completion/completions/vizezoro)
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
