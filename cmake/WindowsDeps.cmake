# The dependencies of the Windows builds.
#
# Both builds take platform-neutral headers from a private folder holding
# links to just those headers: the Linux system include folder must never be
# seen (its libc headers would shadow mingw's).
#
# The check build (ZV_WINDOWS_CHECK) only compiles, so Debian's own headers
# of Asio, libsodium, hidapi, GLFW and ImGui are enough. The full build links:
# libsodium, hidapi (its Windows flavour), GLFW, Dear ImGui and GoogleTest
# cross-built from Debian's
# sources by scripts/windows-deps, in the folder the environment variable
# ZV_WINDOWS_DEPS names (else the script is run at configure time to find the
# folder, building it when missing), and
# everything linked statically (libgcc, libstdc++, winpthread included), so
# the programs need no DLL beyond the system's, under Wine as on Windows.
set(ZV_WIN_INCLUDE ${CMAKE_BINARY_DIR}/win-deps/include)
file(MAKE_DIRECTORY ${ZV_WIN_INCLUDE})
if(ZV_WINDOWS_CHECK)
  set(ZV_WIN_HEADERS asio.hpp asio sodium.h sodium hidapi)
else()
  set(ZV_WIN_HEADERS asio.hpp asio)
endif()
foreach(entry ${ZV_WIN_HEADERS})
  if(NOT EXISTS /usr/include/${entry})
    message(FATAL_ERROR "dependency header /usr/include/${entry} is missing (run scripts/test to install it)")
  endif()
  file(CREATE_LINK /usr/include/${entry} ${ZV_WIN_INCLUDE}/${entry} SYMBOLIC)
endforeach()

add_library(zv_deps INTERFACE)
target_include_directories(zv_deps SYSTEM INTERFACE ${ZV_WIN_INCLUDE})
# Windows 10 is the oldest system the product supports.
target_compile_definitions(zv_deps INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED ASIO_SEPARATE_COMPILATION
  _WIN32_WINNT=0x0A00 WINVER=0x0A00 NOMINMAX WIN32_LEAN_AND_MEAN UNICODE _UNICODE SODIUM_STATIC)

if(ZV_WINDOWS_CHECK)
  return()
endif()

# Asked anew at every configure (quick once built), so a Debian update of one
# of the sources moves the build to the folder of the new versions.
if(NOT "$ENV{ZV_WINDOWS_DEPS}" STREQUAL "")
  set(found "$ENV{ZV_WINDOWS_DEPS}")
else()
  execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/windows-deps
                  OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "the Windows dependencies could not be built (scripts/windows-deps)")
  endif()
endif()
if(NOT EXISTS "${found}/.complete")
  message(FATAL_ERROR "no finished build of the Windows dependencies in '${found}' (scripts/windows-deps)")
endif()
set(ZV_WINDOWS_DEPS "${found}" CACHE INTERNAL "The cross-built Windows libraries (scripts/windows-deps)")
message(STATUS "Windows dependencies: ${ZV_WINDOWS_DEPS}")

function(zv_windows_library name file)
  add_library(${name} STATIC IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${ZV_WINDOWS_DEPS}/lib/${file})
  target_include_directories(${name} SYSTEM INTERFACE ${ZV_WINDOWS_DEPS}/include)
endfunction()
zv_windows_library(zv_win_sodium libsodium.a)
# libsodium's random numbers come from advapi32 (RtlGenRandom).
target_link_libraries(zv_win_sodium INTERFACE advapi32)
zv_windows_library(zv_win_hidapi libhidapi.a)
zv_windows_library(zv_win_gtest libgtest.a)
zv_windows_library(zv_win_gmock libgmock.a)
zv_windows_library(zv_win_gtest_main libgtest_main.a)
zv_windows_library(zv_win_glfw libglfw3.a)
zv_windows_library(zv_win_imgui libimgui.a)
target_include_directories(zv_win_imgui SYSTEM INTERFACE
  ${ZV_WINDOWS_DEPS}/include/imgui ${ZV_WINDOWS_DEPS}/include/imgui/backends)
target_link_libraries(zv_win_imgui INTERFACE zv_win_glfw)
target_link_libraries(zv_win_gmock INTERFACE zv_win_gtest)
target_link_libraries(zv_win_gtest_main INTERFACE zv_win_gtest)
# The names the Linux build's find_package(GTest) gives them.
add_library(GTest::gtest ALIAS zv_win_gtest)
add_library(GTest::gmock ALIAS zv_win_gmock)
add_library(GTest::gtest_main ALIAS zv_win_gtest_main)

target_link_libraries(zv_deps INTERFACE zv_win_sodium zv_win_hidapi)
add_link_options(-static)
