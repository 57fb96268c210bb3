# A build whose ctest preset runs only some test suites (CMakePresets.json:
# the ThreadSanitizer build runs the tests of threaded code, the build
# without sanitizers the system tests and what a sanitizer gets in the way
# of) compiles only the test files that define one of them: compiling the
# test code is most of a build's time. The preset's name filter stays the
# one place that chooses: a file is kept when a suite it defines (TEST,
# TEST_F, TEST_P, or the Prefix/Suite of INSTANTIATE_TEST_SUITE_P) matches
# it. ZV_TEST_PRESET names the preset (its configure preset sets it).
function(zv_keep_preset_test_files var preset)
  file(READ ${PROJECT_SOURCE_DIR}/CMakePresets.json presets)
  string(JSON count LENGTH "${presets}" testPresets)
  math(EXPR last "${count} - 1")
  set(filter "")
  foreach(i RANGE ${last})
    string(JSON name GET "${presets}" testPresets ${i} name)
    if(name STREQUAL preset)
      string(JSON filter GET "${presets}" testPresets ${i} filter include name)
    endif()
  endforeach()
  if(filter STREQUAL "")
    message(FATAL_ERROR "CMakePresets.json: test preset ${preset} has no name filter")
  endif()
  # A suite added to or renamed in any test file may change the choice, so
  # an edit of one configures the build again (a few seconds).
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${${var}} ${PROJECT_SOURCE_DIR}/CMakePresets.json)
  set(kept)
  foreach(src ${${var}})
    file(STRINGS ${src} lines REGEX "TEST(_F|_P|_SUITE_P)?\\(")
    set(suites)
    foreach(line ${lines})
      if(line MATCHES "INSTANTIATE_TEST_SUITE_P\\( *([A-Za-z0-9_]+), *([A-Za-z0-9_]+)")
        list(APPEND suites "${CMAKE_MATCH_1}/${CMAKE_MATCH_2}")
      elseif(line MATCHES "TEST(_F|_P)?\\( *([A-Za-z0-9_]+),")
        list(APPEND suites ${CMAKE_MATCH_2})
      endif()
    endforeach()
    foreach(suite ${suites})
      if(suite MATCHES "${filter}")
        list(APPEND kept ${src})
        break()
      endif()
    endforeach()
  endforeach()
  set(${var} ${kept} PARENT_SCOPE)
endfunction()
