# Run as a script after the test program links (cmake/GTestSuites.cmake):
# writes SUITES_FILE with one add_test per test suite of TEST_EXECUTABLE.
execute_process(
  COMMAND ${TEST_EXECUTABLE} --gtest_list_tests
  WORKING_DIRECTORY ${WORKING_DIRECTORY}
  TIMEOUT 120
  RESULT_VARIABLE result
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "listing the tests of ${TEST_EXECUTABLE} failed (${result}):\n${listing}\n${errors}")
endif()

# Suites are the lines that do not start with a space and end in a dot,
# possibly followed by "  # TypeParam = ..." for typed suites. The listing is
# matched as one string: a case's parameter text may hold brackets or
# semicolons, which CMake's lists would not split cleanly.
string(REGEX MATCHALL "\n[^ \n#][^ \n]*\\.[ \n]" suite_lines "\n${listing}\n")
set(content "")
set(count 0)
foreach(line IN LISTS suite_lines)
  string(REGEX REPLACE "^\n(.*)\\.[ \n]$" "\\1" suite "${line}")
  string(APPEND content
    "add_test([==[${suite}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
    "set_tests_properties([==[${suite}]==] PROPERTIES TIMEOUT ${TEST_TIMEOUT}"
    " WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==])\n")
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} lists no test suites:\n${listing}")
endif()
file(WRITE "${SUITES_FILE}.new" "${content}")
file(RENAME "${SUITES_FILE}.new" "${SUITES_FILE}")
