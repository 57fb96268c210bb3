#pragma once

// Where the tests find the source tree, the programs they start and the
// folder for the pictures they leave. The Linux test program reads them from
// one file generated into its build folder (tests/CMakeLists.txt) instead of
// definitions on every file's command line: those paths name the clone, so
// each file that used one was compiled anew in every fresh clone. The Windows
// test program still defines them on its command line, which wins here.

namespace zorvane::test {
const char* sourceDir();
const char* testBinaryDir();
const char* appPath();
const char* receiverPath();
// The product's icon as the build rendered it (app/resources/icon).
const char* productIconPath();
// The module preloaded into the desktop program to set the content scale its
// window reports (tests/tools/modules/content_scale_module.cpp).
const char* contentScaleModulePath();
// The test program `name` built from tests/tools/<name>.cpp; empty for a name
// that is not one.
const char* toolPath(const char* name);
}  // namespace zorvane::test

#ifndef ZV_SOURCE_DIR
#define ZV_SOURCE_DIR (::zorvane::test::sourceDir())
#endif
#ifndef ZV_TEST_BINARY_DIR
#define ZV_TEST_BINARY_DIR (::zorvane::test::testBinaryDir())
#endif
#ifndef ZV_APP_PATH
#define ZV_APP_PATH (::zorvane::test::appPath())
#endif
#ifndef ZV_RECEIVER_PATH
#define ZV_RECEIVER_PATH (::zorvane::test::receiverPath())
#endif
#define ZV_TOOL_noise_peer (::zorvane::test::toolPath("noise_peer"))
#define ZV_TOOL_zv_agent (::zorvane::test::toolPath("zv_agent"))
#define ZV_TOOL_zv_mac_peer (::zorvane::test::toolPath("zv_mac_peer"))
#define ZV_TOOL_zv_monitor_tool (::zorvane::test::toolPath("zv_monitor_tool"))
#define ZV_TOOL_zv_own_path (::zorvane::test::toolPath("zv_own_path"))
#define ZV_TOOL_zv_peer_tool (::zorvane::test::toolPath("zv_peer_tool"))
#define ZV_TOOL_zv_receiver_stub (::zorvane::test::toolPath("zv_receiver_stub"))
#define ZV_TOOL_zv_tls_probe (::zorvane::test::toolPath("zv_tls_probe"))
