# Run as a script after the test program links (cmake/GTestSuites.cmake):
# writes SUITES_FILE with one add_test per test suite of TEST_EXECUTABLE, or
# per case for the suites that PER_CASE (a regular expression) matches.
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
# possibly followed by "  # TypeParam = ..." for typed suites; their cases
# are the indented lines after them, possibly followed by "  # GetParam() =
# ...". The listing is read line by line as text: a case's parameter text
# may hold brackets or semicolons, which CMake's lists would not split
# cleanly, so those are cut off first.
string(REGEX REPLACE "  #[^\n]*" "" listing "${listing}")
string(REGEX REPLACE "[][;]" "_" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(content "")
set(count 0)
set(suite "")
set(per_case FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ][^ ]*)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    set(per_case FALSE)
    if(NOT PER_CASE STREQUAL "" AND suite MATCHES "${PER_CASE}")
      set(per_case TRUE)
      continue()
    endif()
    set(name "${suite}")
    set(filter "${suite}.*")
  elseif(per_case AND line MATCHES "^  ([^ ]+)$")
    set(name "${suite}.${CMAKE_MATCH_1}")
    set(filter "${name}")
  else()
    continue()
  endif()
  string(APPEND content
    "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES TIMEOUT ${TEST_TIMEOUT}"
    " WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==])\n")
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} lists no test suites:\n${listing}")
endif()
file(WRITE "${SUITES_FILE}.new" "${content}")
file(RENAME "${SUITES_FILE}.new" "${SUITES_FILE}")
