# SPDX-License-Identifier: GPL-2.0-or-later
# Copyright (C) 2026 the vizezoro developers

# Assembles every .asm file of SOURCE_DIR with GPASM into OUTPUT_DIR and compares each
# result with the .hex file committed beside the source. Run with cmake -P; the examples
# target passes GPASM, SOURCE_DIR and OUTPUT_DIR.
#
# The examples test passes SCRATCH instead of OUTPUT_DIR: each run then assembles into a
# folder of its own made there, removed when every example matches, so that suites that run
# at once on one build never remove or overwrite each other's files halfway through.
#
# gpasm writes no date or path into a hex file, so the same source always gives the same
# bytes; its listing and .cod files, which do carry the date, are not compared.
if(DEFINED SCRATCH AND NOT DEFINED OUTPUT_DIR)
  file(MAKE_DIRECTORY "${SCRATCH}")
  execute_process(COMMAND mktemp -d "${SCRATCH}/assembled.XXXXXX"
                  RESULT_VARIABLE made OUTPUT_VARIABLE OUTPUT_DIR OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR "cannot make a scratch folder in ${SCRATCH}")
  endif()
  set(remove_output_dir TRUE)
endif()
foreach(variable GPASM SOURCE_DIR OUTPUT_DIR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "check_examples.cmake needs -D${variable}=... (or -DSCRATCH=...)")
  endif()
endforeach()

file(MAKE_DIRECTORY ${OUTPUT_DIR})
file(GLOB sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.asm)
list(SORT sources)
if(NOT sources)
  message(FATAL_ERROR "no example sources in ${SOURCE_DIR}")
endif()

set(failed 0)
foreach(source IN LISTS sources)
  string(REGEX REPLACE "\\.asm$" "" name ${source})
  set(assembled ${OUTPUT_DIR}/${name}.hex)
  set(committed ${SOURCE_DIR}/${name}.hex)
  file(REMOVE ${assembled})
  execute_process(
    COMMAND ${GPASM} -o ${assembled} ${SOURCE_DIR}/${source}
    WORKING_DIRECTORY ${OUTPUT_DIR}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  if(NOT status EQUAL 0 OR NOT EXISTS ${assembled})
    message(SEND_ERROR "${source}: gpasm failed (status ${status}):\n${output}")
    math(EXPR failed "${failed} + 1")
    continue()
  endif()
  if(NOT EXISTS ${committed})
    message(SEND_ERROR "${source} has no committed ${name}.hex beside it: assemble it and "
                       "commit ${assembled} as examples/${name}.hex")
    math(EXPR failed "${failed} + 1")
    continue()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${assembled} ${committed}
                  RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(SEND_ERROR "${source} no longer assembles to the committed ${name}.hex. If the "
                       "change to the source is meant, copy ${assembled} over "
                       "examples/${name}.hex and commit both.")
    math(EXPR failed "${failed} + 1")
    continue()
  endif()
  message(STATUS "${source}: assembles to the committed ${name}.hex")
endforeach()

list(LENGTH sources total)
if(failed GREATER 0)
  message(FATAL_ERROR "${failed} of ${total} examples do not match their committed hex files")
endif()
if(remove_output_dir)
  file(REMOVE_RECURSE "${OUTPUT_DIR}")
endif()
