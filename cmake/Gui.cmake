# The window libraries: Dear ImGui 1.86 with its GLFW and OpenGL 3 backends,
# GLFW 3.3 and OpenGL. Targets that draw link `zv_gui` and include
# "imgui.h", "imgui_impl_glfw.h", "imgui_impl_opengl3.h" and <GLFW/glfw3.h>.
#
# Linux: Debian's static ImGui (libimgui-dev, which needs stb) and GLFW; the
# two backends ship only as sources in the ImGui package and are compiled here.
# Windows check build: Debian's headers (compile only).
# Windows build: GLFW and ImGui with its backends cross-built from Debian's
# sources by scripts/windows-deps (cmake/WindowsDeps.cmake imports them).
set(ZV_IMGUI_BACKENDS_DIR /usr/share/doc/libimgui-dev/examples/backends
    CACHE PATH "Where Debian's ImGui package puts the backend sources")

if(WIN32 AND ZV_WINDOWS_CHECK)
  foreach(entry imgui GLFW stb)
    if(NOT EXISTS /usr/include/${entry})
      message(FATAL_ERROR "dependency header /usr/include/${entry} is missing (run scripts/test to install it)")
    endif()
    file(CREATE_LINK /usr/include/${entry} ${ZV_WIN_INCLUDE}/${entry} SYMBOLIC)
  endforeach()
  add_library(zv_gui INTERFACE)
  target_include_directories(zv_gui SYSTEM INTERFACE
    ${ZV_WIN_INCLUDE}/imgui ${ZV_WIN_INCLUDE}/imgui/backends ${ZV_WIN_INCLUDE}/stb)
  target_link_libraries(zv_gui INTERFACE zv_deps)
elseif(WIN32)
  # Imported by cmake/WindowsDeps.cmake from the cross-built folder.
  add_library(zv_gui INTERFACE)
  target_link_libraries(zv_gui INTERFACE zv_win_imgui zv_win_glfw opengl32 gdi32 imm32 dwmapi)
else()
  pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
  pkg_check_modules(GLFW REQUIRED IMPORTED_TARGET glfw3)
  set(OpenGL_GL_PREFERENCE GLVND)
  find_package(OpenGL REQUIRED)
  foreach(src imgui_impl_glfw.cpp imgui_impl_opengl3.cpp)
    if(NOT EXISTS ${ZV_IMGUI_BACKENDS_DIR}/${src})
      message(FATAL_ERROR "ImGui backend source ${ZV_IMGUI_BACKENDS_DIR}/${src} is missing (libimgui-dev)")
    endif()
  endforeach()
  add_library(zv_gui STATIC
    ${ZV_IMGUI_BACKENDS_DIR}/imgui_impl_glfw.cpp ${ZV_IMGUI_BACKENDS_DIR}/imgui_impl_opengl3.cpp)
  # imgui.pc's own include folder; its backends' headers sit below it.
  target_include_directories(zv_gui SYSTEM PUBLIC ${IMGUI_INCLUDEDIR} ${IMGUI_INCLUDEDIR}/backends)
  target_link_libraries(zv_gui PUBLIC PkgConfig::IMGUI PkgConfig::GLFW OpenGL::GL ${CMAKE_DL_LIBS})
  # ImGui 1.86's embedded GL loader declares its pointer array one entry
  # short of its 54 names and fills the last entry through the array; the
  # write stays inside the union (its struct view holds all 54), so only
  # UBSan's bounds check objects, and it would end every program that draws.
  if(ZV_SANITIZE OR ZV_FUZZ)
    set_source_files_properties(${ZV_IMGUI_BACKENDS_DIR}/imgui_impl_opengl3.cpp
      PROPERTIES COMPILE_OPTIONS -fno-sanitize=bounds)
  endif()
endif()
