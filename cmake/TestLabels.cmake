# What a test suite is, as ctest labels: a ctest preset that runs only some
# kinds of suites (CMakePresets.json: `plain`) chooses them by label, so a
# new suite is chosen by where it lives or how it is named, never by a list.
#   system              the system tests: suites named System...
#   without-sanitizers  suites named ...WithoutSanitizers, for what a
#                       sanitizer's runtime gets in the way of
#   window              the tests of both programs' windows: every suite of a
#                       file under tests/app/ui/ (the desktop window and its
#                       pages), tests/app/program/ (the desktop program's own
#                       runs, its window on the screen and its scale) or
#                       tests/ravozerade/window/ (the receiver's window)
# The labels are given to the ctest entries after each link, from the file
# the test program names for each case (cmake/GTestSuitesDiscover.cmake),
# and a build that runs only some labels compiles only the files whose
# suites have one of them (cmake/PresetTestFiles.cmake). file may be
# absolute or relative.
function(zv_test_labels var file suite)
  set(labels)
  if(suite MATCHES "^System")
    list(APPEND labels system)
  endif()
  if(suite MATCHES "WithoutSanitizers$")
    list(APPEND labels without-sanitizers)
  endif()
  if(file MATCHES "(^|/)tests/(app/ui|app/program|ravozerade/window)/")
    list(APPEND labels window)
  endif()
  set(${var} ${labels} PARENT_SCOPE)
endfunction()
