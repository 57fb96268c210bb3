# The Windows test program zv_win_tests.exe, run under Wine here (tests/
# platform/win/run-under-wine): the tests of the Win32 ports (tests/platform/
# win/) and the OS-neutral test cases whose code the Windows programs run
# too, so a behaviour is specified once and checked on both systems. Left
# out are the tests that need Linux itself (processes and descriptors of
# POSIX, network namespaces, the simulated devices of platform/sim, the
# Python and libav peers) and the Linux side of a port.
#
# One ctest entry runs the whole program (starting Wine costs about a second,
# too much for one entry per case); its output names every case.

file(GLOB_RECURSE ZV_WIN_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/platform/win/*.cpp)
list(FILTER ZV_WIN_TEST_SOURCES EXCLUDE REGEX "/platform/win/tools/")

set(ZV_WIN_SHARED_TESTS
  core/agent/agent_text_test.cpp
  core/clipboard/clipboard_privacy_test.cpp
  core/clipboard/clipboard_text_test.cpp
  core/clipboard/dib_test.cpp
  core/clipboard/rgba_image_test.cpp
  core/codec/frame_test.cpp
  core/codec/message_test.cpp
  core/discovery/beacon_discovery_test.cpp
  core/discovery/broadcast_targets_test.cpp
  core/hid/hid_enumeration_test.cpp
  core/input/hook_translate_test.cpp
  core/input/injection_batch_test.cpp
  core/input/key_map_test.cpp
  core/json/json_reader_writer_test.cpp
  core/json/json_value_test.cpp
  core/noise/crypto_test.cpp
  core/noise/noise_test.cpp
  core/noise/noise_vectors_test.cpp
  core/peer/peer_address_test.cpp
  core/process/command_line_test.cpp
  core/process/line_io_test.cpp
  core/process/watchdog_test.cpp
  core/scenes/scene_runner_test.cpp
  core/streamdeck/streamdeck_manager_test.cpp
  core/streamdeck/streamdeck_manager_threads_test.cpp
  core/streamdeck/streamdeck_model_test.cpp
  core/switching/switch_execute_test.cpp
  core/switching/switch_plan_test.cpp
  core/switching/switch_revert_test.cpp
  core/text/peer_name_test.cpp
  display/backends/read_only_backend_test.cpp
  display/controller/inspection_test.cpp
  display/controller/monitor_controller_test.cpp
  display/controller/verified_switch_test.cpp
  display/ddc_worker/line_protocol_test.cpp
  display/ddc_worker/subprocess_backend_test.cpp
  display/ddc_worker/worker_loop_test.cpp
  display/parsers/capabilities_corpus_test.cpp
  display/parsers/capabilities_test.cpp
  display/parsers/edid_test.cpp
  display/parsers/input_source_test.cpp
  display/parsers/monitor_identity_test.cpp
  display/parsers/route_map_test.cpp
  display/presence/presence_tracker_test.cpp
  display/records/monitor_records_test.cpp
  ravozerade/audio/audio_datagram_test.cpp
  ravozerade/audio/audio_player_test.cpp
  ravozerade/audio/udp_audio_threads_test.cpp
  ravozerade/stream/fragment_assembler_test.cpp
  ravozerade/stream/stream_messages_test.cpp
  app/program/lent_end_test.cpp
  app/program/window_presence_test.cpp
  app/ui/https/transfer_deadline_test.cpp
  app/ui/tray/tray_rules_test.cpp)
set(ZV_WIN_SHARED_SUPPORT
  support/display/fake_ddc_worker.cpp
  support/hid/fake_hid_backend.cpp
  support/display/fake_monitor_backend.cpp
  support/log_watch.cpp
  support/process/memory_pipe.cpp
  support/receiver/udp_audio_driver.cpp
  support/switching/scripted_switch_env.cpp)
list(TRANSFORM ZV_WIN_SHARED_TESTS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
list(TRANSFORM ZV_WIN_SHARED_SUPPORT PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)

# A path as the Windows programs see it: under Wine the Linux file system is
# drive Z:.
function(zv_windows_path out path)
  if(path MATCHES "^/")
    set(path "Z:${path}")
  endif()
  string(REPLACE "/" "\\\\" path "${path}")
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# The shared test drivers, compiled once for the test program and the tools.
add_library(zv_win_test_support STATIC ${ZV_WIN_SHARED_SUPPORT})
target_link_libraries(zv_win_test_support PUBLIC zorvane_internal zv_receiver_internal GTest::gtest GTest::gmock)
zv_project_warnings(zv_win_test_support)
zv_unity(zv_win_test_support DEPTH 2)

add_executable(zv_win_tests ${ZV_WIN_TEST_SOURCES} ${ZV_WIN_SHARED_TESTS})
target_link_libraries(zv_win_tests PRIVATE zv_win_test_support zv_app_ui_internal GTest::gtest_main)
zv_project_warnings(zv_win_tests)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(zv_win_tests PRIVATE -Wno-maybe-uninitialized)
endif()
# Unoptimised, as the Linux test program (tests/CMakeLists.txt says why).
target_compile_options(zv_win_tests PRIVATE -O0)
zv_unity(zv_win_tests DEPTH 2 ALONE ${ZV_TEST_UNITY_ALONE})
zv_windows_path(ZV_WIN_SOURCE_DIR ${PROJECT_SOURCE_DIR})
zv_windows_path(ZV_WIN_APP_PATH ${ZV_PROGRAM_DIR}/ZorvaneApp.exe)
target_compile_definitions(zv_win_tests PRIVATE
  ZV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  ZV_WIN_SOURCE_DIR="${ZV_WIN_SOURCE_DIR}"
  ZV_APP_PATH="${ZV_WIN_APP_PATH}")
add_dependencies(zv_win_tests zorvaneapp)

# Windows test equipment: tests/platform/win/tools/*.cpp, one program each,
# reaching the tests as ZV_TOOL_<name> (a Windows path).
file(GLOB ZV_WIN_TEST_TOOLS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/platform/win/tools/*.cpp)
foreach(tool_src ${ZV_WIN_TEST_TOOLS})
  get_filename_component(tool ${tool_src} NAME_WE)
  add_executable(${tool} ${tool_src})
  # shell32: CommandLineToArgvW.
  target_link_libraries(${tool} PRIVATE zv_win_test_support shell32)
  # The parent of receivers starts them through the program's own port.
  if(tool STREQUAL "zv_win_receiver_parent")
    target_link_libraries(${tool} PRIVATE zv_app_ui_internal)
  endif()
  zv_project_warnings(${tool})
  add_dependencies(zv_win_tests ${tool})
  zv_windows_path(tool_path ${CMAKE_CURRENT_BINARY_DIR}/${tool}.exe)
  target_compile_definitions(zv_win_tests PRIVATE "ZV_TOOL_${tool}=\"${tool_path}\"")
endforeach()

set(ZV_WINE_RUN ${CMAKE_CURRENT_SOURCE_DIR}/platform/win/run-under-wine)
add_test(NAME zv_win_tests
  COMMAND bash ${ZV_WINE_RUN} $<TARGET_FILE:zv_win_tests> --gtest_brief=0)
add_test(NAME zorvaneapp_ddc_worker
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/platform/win/ddc_worker_session ${ZV_WINE_RUN}
          $<TARGET_FILE:zorvaneapp>)
# The desktop program's window: its --screenshot mode under Wine on Xvfb.
add_test(NAME zorvaneapp_screenshot
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/platform/win/app_screenshot ${ZV_WINE_RUN}
          $<TARGET_FILE:zorvaneapp> ${CMAKE_CURRENT_BINARY_DIR}/artifacts)
set_tests_properties(zorvaneapp_screenshot PROPERTIES SKIP_RETURN_CODE 77)
set_tests_properties(zv_win_tests zorvaneapp_ddc_worker zorvaneapp_screenshot PROPERTIES TIMEOUT 900)
# Both programs' files as Windows reads them: the subsystem, the imports the
# loader must satisfy, the icon groups, the manifest and the version block.
add_test(NAME windows_program_files
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/platform/win/program_files ${CMAKE_OBJDUMP}
          $<TARGET_FILE:zorvaneapp> $<TARGET_FILE:zv-netdisplay-receiver>)
set_tests_properties(windows_program_files PROPERTIES TIMEOUT 120)
