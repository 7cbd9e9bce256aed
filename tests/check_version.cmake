# SPDX-License-Identifier: GPL-2.0-or-later
# Copyright (C) 2026 the vizezoro developers

# The version stands once, in project(); the package's changelog must name the same one, and
# the manual page configured from it carries it in its title line.
# Usage: cmake -DVERSION=<project version> -DSOURCE=<source dir> -DBUILD=<build dir>
#              -P check_version.cmake
file(STRINGS "${SOURCE}/debian/changelog" first LIMIT_COUNT 1)
if(NOT first MATCHES "^vizezoro \\(([^)]+)\\)")
  message(FATAL_ERROR "debian/changelog does not begin with a vizezoro entry: ${first}")
endif()
# A Debian revision ("-1") would follow the upstream version; a native package has none.
string(REGEX REPLACE "-[^-]*$" "" upstream "${CMAKE_MATCH_1}")
if(NOT upstream STREQUAL VERSION)
  message(FATAL_ERROR "debian/changelog names ${CMAKE_MATCH_1}, CMake's project() ${VERSION}")
endif()
file(STRINGS "${BUILD}/doc/vizezoro.1" title LIMIT_COUNT 1)
if(NOT title MATCHES "\"vizezoro ${VERSION}\"")
  message(FATAL_ERROR "the manual page's title line does not name ${VERSION}: ${title}")
endif()
