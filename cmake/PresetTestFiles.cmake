# A build whose ctest preset runs only some test suites (CMakePresets.json:
# the ThreadSanitizer build the tests of threaded code, chosen by name; the
# build without sanitizers the system tests, what a sanitizer gets in the
# way of and the tests of the windows, chosen by label) compiles only the
# test files that define one of them: compiling the test code is most of a
# build's time. The preset's filter stays the one place that chooses: a
# file is kept when a suite it defines (TEST, TEST_F, TEST_P, or the
# Prefix/Suite of INSTANTIATE_TEST_SUITE_P) passes the filter as ctest
# passes the suite's entry: by its name, and by the labels that
# cmake/TestLabels.cmake gives it in that file (those of the file's folder
# hold for every suite in it, also one the lines below cannot read).
# ZV_TEST_PRESET names the preset (its configure preset sets it).
include(${CMAKE_CURRENT_LIST_DIR}/TestLabels.cmake)
function(zv_keep_preset_test_files var preset)
  file(READ ${PROJECT_SOURCE_DIR}/CMakePresets.json presets)
  string(JSON count LENGTH "${presets}" testPresets)
  math(EXPR last "${count} - 1")
  set(filter "")
  set(label_filter "")
  foreach(i RANGE ${last})
    string(JSON name GET "${presets}" testPresets ${i} name)
    if(name STREQUAL preset)
      string(JSON filter ERROR_VARIABLE no_name GET "${presets}" testPresets ${i} filter include name)
      string(JSON label_filter ERROR_VARIABLE no_label GET "${presets}" testPresets ${i} filter include label)
    endif()
  endforeach()
  if(filter MATCHES "NOTFOUND$")
    set(filter "")
  endif()
  if(label_filter MATCHES "NOTFOUND$")
    set(label_filter "")
  endif()
  if(filter STREQUAL "" AND label_filter STREQUAL "")
    message(FATAL_ERROR "CMakePresets.json: test preset ${preset} has neither a name nor a label filter")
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
    foreach(suite "" ${suites})
      zv_test_labels(labels ${src} "${suite}")
      set(chosen FALSE)
      if(filter STREQUAL "" OR (NOT suite STREQUAL "" AND suite MATCHES "${filter}"))
        set(chosen TRUE)
      endif()
      if(chosen AND NOT label_filter STREQUAL "")
        set(chosen FALSE)
        foreach(label ${labels})
          if(label MATCHES "${label_filter}")
            set(chosen TRUE)
          endif()
        endforeach()
      endif()
      if(chosen)
        list(APPEND kept ${src})
        break()
      endif()
    endforeach()
  endforeach()
  set(${var} ${kept} PARENT_SCOPE)
endfunction()
