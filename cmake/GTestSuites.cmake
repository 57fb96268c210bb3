# One ctest entry per GoogleTest test suite of a test program.
#
# Starting the sanitizer-built test program costs most of a second (the
# dynamic loader and ASan's set-up of a program of several hundred MB), more
# than most whole suites take, so one process per test case spent most of
# CI's time starting processes. A suite runs in one process instead: a crash
# or a hang can hide only the rest of its own suite, and the suite's output
# names the case. ctest counts a suite with a skipped case as passed, so
# scripts/test lists the skipped cases after each test step.
#
# Suites whose every case starts whole programs or an X server take minutes
# on a slow machine: PER_CASE (a regular expression of suite names) makes
# one entry per case of those, so that each case has the time limit to
# itself and a hang hides no other case.
#
# The list of suites is read from the built program (--gtest_list_tests) after
# every link, as GoogleTest's own discovery does for cases, and each entry
# labelled with what its suite is (cmake/TestLabels.cmake).
function(zv_add_gtest_suites target)
  cmake_parse_arguments(ARG "" "TIMEOUT;WORKING_DIRECTORY;PER_CASE" "" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  if(NOT ARG_WORKING_DIRECTORY)
    set(ARG_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  # The listing is read again when the rules that read it change: the
  # program is linked again for it.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/GTestSuitesDiscover.cmake
    ${PROJECT_SOURCE_DIR}/cmake/TestLabels.cmake)
  set(suites_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND}
      -D TEST_EXECUTABLE=$<TARGET_FILE:${target}>
      -D SUITES_FILE=${suites_file}
      -D WORKING_DIRECTORY=${ARG_WORKING_DIRECTORY}
      -D TEST_TIMEOUT=${ARG_TIMEOUT}
      -D "PER_CASE=${ARG_PER_CASE}"
      -P ${PROJECT_SOURCE_DIR}/cmake/GTestSuitesDiscover.cmake
    BYPRODUCTS ${suites_file}
    VERBATIM)
  file(WRITE ${include_file}
    "if(EXISTS \"${suites_file}\")\n"
    "  include(\"${suites_file}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
