# Every build compiles through ccache when it is installed, with one cache per
# machine kept outside the clones: CI builds a fresh clone on the machine a
# developer just worked on, so that developer's builds have already filled it.
#  - Paths below the source folder are hashed relative to it (CCACHE_BASEDIR)
#    and the build folder is not hashed (CCACHE_NOHASHDIR), so two clones in
#    different folders share their results.
#  - A compile that misses is compiled once (CCACHE_DEPEND): the result is
#    filed under the headers the compiler's own dependency list names (which
#    Ninja builds ask for anyway) instead of under a second, preprocessing
#    run of the compiler.
#  - The cache is ZV_CCACHE_DIR, else CCACHE_DIR, else /var/cache/zorvane/ccache
#    where that can be written (root, as CI runs), else
#    ${XDG_CACHE_HOME:-~/.cache}/zorvane/ccache.
# -DZV_CCACHE=OFF, or a CMAKE_CXX_COMPILER_LAUNCHER of one's own, turns it off.
option(ZV_CCACHE "Compile through ccache when it is installed" ON)

function(zv_use_ccache)
  if(NOT ZV_CCACHE OR CMAKE_CXX_COMPILER_LAUNCHER)
    return()
  endif()
  find_program(ZV_CCACHE_PROGRAM ccache)
  if(NOT ZV_CCACHE_PROGRAM)
    message(STATUS "ccache not found: compiling without a cache")
    return()
  endif()
  if(DEFINED ENV{ZV_CCACHE_DIR})
    set(dir "$ENV{ZV_CCACHE_DIR}")
  elseif(DEFINED ENV{CCACHE_DIR})
    set(dir "$ENV{CCACHE_DIR}")
  else()
    execute_process(COMMAND sh -c "mkdir -p /var/cache/zorvane/ccache 2>/dev/null && test -w /var/cache/zorvane/ccache"
                    RESULT_VARIABLE shared_unusable)
    if(NOT shared_unusable)
      set(dir /var/cache/zorvane/ccache)
    elseif(DEFINED ENV{XDG_CACHE_HOME})
      set(dir "$ENV{XDG_CACHE_HOME}/zorvane/ccache")
    else()
      set(dir "$ENV{HOME}/.cache/zorvane/ccache")
    endif()
  endif()
  set(ZV_CCACHE_DIR_USED "${dir}" CACHE INTERNAL "the compiler cache this build uses")
  set(CMAKE_CXX_COMPILER_LAUNCHER
      env "CCACHE_DIR=${dir}" "CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}" CCACHE_NOHASHDIR=1 CCACHE_DEPEND=1
      CCACHE_MAXSIZE=20G
      ${ZV_CCACHE_PROGRAM} PARENT_SCOPE)
endfunction()
