# Collects the .cpp files below the given folders (relative to the source
# root). Which OS a file is for is said by its folder alone (platform/win,
# platform/linux, platform/sim), so a file-name suffix would be a second rule
# that can disagree: the build refuses one.
function(zv_collect_sources out)
  set(result)
  foreach(dir ${ARGN})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND result ${found})
  endforeach()
  set(suffixed ${result})
  list(FILTER suffixed INCLUDE REGEX "_(win|linux)\\.cpp$")
  if(suffixed)
    message(FATAL_ERROR "OS-specific code belongs under platform/<os>/<concern>/ without a suffix: ${suffixed}")
  endif()
  # The Windows check build compiles the Windows side alone (CMakeLists.txt
  # says why).
  if(ZV_WINDOWS_CHECK)
    list(FILTER result INCLUDE REGEX "/platform/win/")
  endif()
  set(${out} ${result} PARENT_SCOPE)
endfunction()
