# The Windows check build must never see the Linux system include folder (its
# libc headers would shadow mingw's). Lay out a private folder holding links to
# just the platform-neutral dependency headers.
set(ZV_WIN_INCLUDE ${CMAKE_BINARY_DIR}/win-deps/include)
file(MAKE_DIRECTORY ${ZV_WIN_INCLUDE})
set(ZV_WIN_HEADERS
  asio.hpp asio
  sodium.h sodium
  hidapi)
foreach(entry ${ZV_WIN_HEADERS})
  if(NOT EXISTS /usr/include/${entry})
    message(FATAL_ERROR "dependency header /usr/include/${entry} is missing (run scripts/test to install it)")
  endif()
  file(CREATE_LINK /usr/include/${entry} ${ZV_WIN_INCLUDE}/${entry} SYMBOLIC)
endforeach()

add_library(zv_deps INTERFACE)
target_include_directories(zv_deps SYSTEM INTERFACE ${ZV_WIN_INCLUDE})
# Windows 10 is the oldest system the product supports.
target_compile_definitions(zv_deps INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED
  _WIN32_WINNT=0x0A00 WINVER=0x0A00 NOMINMAX WIN32_LEAN_AND_MEAN UNICODE _UNICODE SODIUM_STATIC)
