# Warnings for the project's own targets only; dependency headers come in as
# system includes and do not trip -Werror. -Wnull-dereference is left out: at
# -O2 GCC 12 raises it inside inlined libstdc++ and Asio code, where the
# system-header exemption does not reach, and none of those reports is real.
function(zv_project_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Wcast-align -Woverloaded-virtual -Wimplicit-fallthrough)
  if(ZV_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
