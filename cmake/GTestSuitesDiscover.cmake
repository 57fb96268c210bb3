# Run as a script after the test program links (cmake/GTestSuites.cmake):
# writes SUITES_FILE with one add_test per test suite of TEST_EXECUTABLE, or
# per case for the suites that PER_CASE (a regular expression) matches, each
# with the labels of what it is (cmake/TestLabels.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/TestLabels.cmake)
# The listing also goes to a JSON file, which names each case's source file.
set(json_file "${SUITES_FILE}.json")
file(REMOVE "${json_file}")
execute_process(
  COMMAND ${TEST_EXECUTABLE} --gtest_list_tests "--gtest_output=json:${json_file}"
  WORKING_DIRECTORY ${WORKING_DIRECTORY}
  TIMEOUT 120
  RESULT_VARIABLE result
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "listing the tests of ${TEST_EXECUTABLE} failed (${result}):\n${listing}\n${errors}")
endif()

# The labels the files of a suite's cases give it. GoogleTest writes one
# key to a line: a suite's "name", then its cases in "testsuite": [...], each
# with a "name" and a "file" (slashes written as \/). The document is read
# line by line as text (CMake's JSON reader would parse all of it again for
# every value taken out of it), its brackets and semicolons turned into
# other signs first, as a CMake list would not split cleanly at them.
file(READ "${json_file}" json)
string(REPLACE "[" "<" json "${json}")
string(REPLACE "]" ">" json "${json}")
string(REPLACE ";" "," json "${json}")
string(REPLACE "\n" ";" json_lines "${json}")
set(in_cases FALSE)
set(json_suite "")
foreach(line IN LISTS json_lines)
  if(line MATCHES "^ *\"testsuite\": <")
    set(in_cases TRUE)
  elseif(line MATCHES "^ *>")
    set(in_cases FALSE)
  elseif(NOT in_cases AND line MATCHES "^ *\"name\": \"(.*)\",?$")
    set(json_suite "${CMAKE_MATCH_1}")
  elseif(in_cases AND line MATCHES "^ *\"file\": \"(.*)\",?$")
    string(REPLACE "\\/" "/" case_file "${CMAKE_MATCH_1}")
    zv_test_labels(case_labels "${case_file}" "${json_suite}")
    list(APPEND "file_labels_${json_suite}" ${case_labels})
  endif()
endforeach()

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
  zv_test_labels(labels "" "${suite}")
  list(APPEND labels ${file_labels_${suite}})
  set(label_property "")
  if(labels)
    list(REMOVE_DUPLICATES labels)
    set(label_property " LABELS [==[${labels}]==]")
  endif()
  string(APPEND content
    "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES TIMEOUT ${TEST_TIMEOUT}"
    " WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==]${label_property})\n")
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} lists no test suites:\n${listing}")
endif()
file(WRITE "${SUITES_FILE}.new" "${content}")
file(RENAME "${SUITES_FILE}.new" "${SUITES_FILE}")
