// The Utilities page in a real GLFW/OpenGL window on a private Xvfb, dark and
// light, each tab once, left as PNG pictures under the build's artefacts for
// a person to look at. The pixels are read back from the window's frame
// buffer; the test checks only that the cards stand out from the page.

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/src/ui/pages/utilities_page.h"
#include "app/src/ui/receivers/receiver_launcher.h"
#include "app/src/ui/theme/theme.h"
#include "imgui_impl_opengl3.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_paths.h"
#include "tests/support/ui/fake_agent.h"
#include "tests/support/ui/ui_harness.h"
#include "tests/support/x11/xvfb.h"

namespace zorvane::ui {
namespace {

// The window and the pixels read back are this size; the Xvfb screen is started 40 pixels larger
// in each direction.
constexpr int kWidth = 1040;
constexpr int kHeight = 760;

// Gives each tab content to draw: one paired peer, clipboard settings and counts, three audio
// devices, two scenes, a successful last scene and one Stream Deck.
test::FakeAgent sampleAgent() {
  test::FakeAgent agent;
  agent.state.displayName = "studio-pc.local";
  core::PeerStatus mac;
  mac.peerId = "1234567890abcdef";
  mac.name = "Studio Mac.local";
  mac.paired = true;
  mac.address = "::ffff:192.168.1.20:47803";
  agent.state.peers = {mac};
  agent.state.clipboardSettings.enabled = true;
  agent.state.clipboardSettings.images = false;
  agent.state.clipboardSettings.maxBytes = 8 * 1024 * 1024;
  agent.state.clipboardStats.sent = 14;
  agent.state.clipboardStats.received = 9;
  agent.state.clipboardStats.lastEvent = "sent text (42 bytes)";
  agent.state.audioCanSwitch = true;
  agent.state.audioDevices = {{"o1", "Speakers (Realtek)", true, true}, {"o2", "USB Headset", true, false},
                              {"i1", "Microphone Array", false, true}};
  core::Scene desk;
  desk.id = "desk";
  desk.name = "Desk";
  desk.target = "local";
  desk.monitor_inputs = {{"DEL-A", 0x0F}};
  desk.stream_deck_key = "deck:*:0";
  core::Scene macScene;
  macScene.id = "mac";
  macScene.name = "Work on Mac";
  // The scene's target is the peer's id, which links this scene to the paired peer above.
  macScene.target = mac.peerId;
  macScene.audio_output = "USB Headset";
  macScene.stream_deck_key = "deck:*:1";
  agent.state.scenes = {desk, macScene};
  agent.state.lastScene = core::SceneResult{};
  agent.state.lastScene->ok = true;
  agent.state.lastScene->summary = "Work on Mac: keyboard moved, audio set";
  core::StreamDeckDeviceStatus deck;
  deck.info.path = "/dev/hidraw4";
  deck.info.vendorId = 0x0fd9;
  deck.info.productId = 0x0080;
  deck.model.name = "Stream Deck MK.2";
  deck.model.columns = 5;
  deck.model.rows = 3;
  deck.status = "ready";
  // One entry per key, 5 columns × 3 rows = 15, with key 6 shown as pressed.
  deck.keyStates.assign(15, false);
  deck.keyStates[6] = true;
  agent.state.streamDecks = {deck};
  return agent;
}

class UtilitiesPageWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string reason;
    bool skip = false;
    x_ = test::Xvfb::start(kWidth + 40, kHeight + 40, reason, skip);
    // If no Xvfb can run, the test is skipped with its reason; any other failure to start fails
    // the test.
    if (!x_ && skip) GTEST_SKIP() << reason;
    ASSERT_TRUE(x_) << reason;
    test::keepSoftwareGlLoaded();
    // The previous DISPLAY is kept so TearDown can restore it, or unset DISPLAY if there was none.
    if (const char* old = std::getenv("DISPLAY")) oldDisplay_ = old;
    ::setenv("DISPLAY", x_->display().c_str(), 1);
    ASSERT_EQ(glfwInit(), GLFW_TRUE);
    // This is set only after glfwInit succeeds, so TearDown terminates GLFW only when it was
    // started.
    glfwReady_ = true;
    // A 3.3 core context matches the "#version 330 core" shaders passed to ImGui_ImplOpenGL3_Init
    // in render.
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    window_ = glfwCreateWindow(kWidth, kHeight, "utilities page", nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    glfwMakeContextCurrent(window_);

    // The Mac audio card needs a receiver next to the program.
    std::filesystem::create_symlink(ZV_TOOL_zv_receiver_stub, folder_.path() / receiverFileName());
    // The stub link is made first; the launcher is then reset and pointed at the temporary folder,
    // so it finds the stub under the receiver's name.
    initReceivers();
    testing::resetReceivers();
    testing::setReceiverFolder(folder_.path());
  }

  // TearDown undoes SetUp in reverse order: the receiver folder is cleared, and the window is
  // destroyed before glfwTerminate.
  void TearDown() override {
    testing::setReceiverFolder({});
    if (window_ != nullptr) glfwDestroyWindow(window_);
    if (glfwReady_) glfwTerminate();
    if (oldDisplay_) {
      ::setenv("DISPLAY", oldDisplay_->c_str(), 1);
    } else {
      ::unsetenv("DISPLAY");
    }
  }

  // Draws the page's tab in the window and reads the picture back.
  test::Image render(bool dark, int page) {
    test::UiHarness ui(ImVec2(kWidth, kHeight), dark);
    // Each render opens and shuts down the OpenGL3 backend around its own harness.
    EXPECT_TRUE(ImGui_ImplOpenGL3_Init("#version 330 core"));
    test::FakeAgent agent = sampleAgent();
    UiState state;
    state.page = page;
    auto draw = [&] { drawUtilitiesPage(agent, agent.snapshot(), state, ui.now()); };
    // Three frames are built, but only the draw data left by the last one is rendered below.
    for (int i = 0; i < 3; ++i) {
      ImGui_ImplOpenGL3_NewFrame();
      ui.frame(draw);
    }
    const ImVec4 bg = palette().bg;
    glViewport(0, 0, kWidth, kHeight);
    // The buffer is cleared to the current palette's page background before ImGui draws over it.
    glClearColor(bg.x, bg.y, bg.z, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ui.drawData());
    glFinish();
    std::vector<unsigned char> rgba(static_cast<std::size_t>(kWidth) * kHeight * 4);
    // With alignment 1, rows are read with no padding, which keeps the 4-bytes-per-pixel indexing
    // below exact.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // The pixels are read before the swap, so they come from the buffer just drawn.
    glfwSwapBuffers(window_);
    ImGui_ImplOpenGL3_Shutdown();
    test::Image img{kWidth, kHeight, std::vector<uint8_t>(static_cast<std::size_t>(kWidth) * kHeight * 3)};
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        // OpenGL returns the bottom row first, so rows are flipped. For example, y=0, x=0 reads
        // from (759 × 1040) × 4 = 3157440 and writes to 0.
        const std::size_t from = (static_cast<std::size_t>(kHeight - 1 - y) * kWidth + x) * 4;
        const std::size_t to = (static_cast<std::size_t>(y) * kWidth + x) * 3;
        // Only the red, green and blue channels are copied; alpha is dropped.
        for (int c = 0; c < 3; ++c) img.rgb[to + c] = rgba[from + c];
      }
    }
    return img;
  }

  std::unique_ptr<test::Xvfb> x_;
  GLFWwindow* window_ = nullptr;
  bool glfwReady_ = false;
  // This stays empty when DISPLAY was unset before the test.
  std::optional<std::string> oldDisplay_;
  test::TempDir folder_;
};

TEST_F(UtilitiesPageWindow, EveryTabDarkAndLightAsPictures) {
  struct Tab {
    int page;
    const char* name;
  };
  const Tab tabs[] = {{PageUtilitiesOverview, "overview"},
                      {PageUtilitiesAudio, "audio"},
                      {PageUtilitiesScenes, "scenes"},
                      {PageUtilitiesStreamDeck, "streamdeck"}};
  // Each tab is rendered in both themes, which gives eight pictures.
  for (const bool dark : {true, false}) {
    for (const Tab& tab : tabs) {
      const test::Image img = render(dark, tab.page);
      const std::string name = std::string("utilities_") + tab.name + (dark ? "_dark" : "_light");
      const auto path = test::artifactDir() / (name + ".png");
      EXPECT_TRUE(test::savePng(img, path)) << path;
      std::printf("screenshot: %s\n", path.c_str());
      // A card's face differs from the page behind it.
      const Palette p = makePalette(dark);
      // Maps a 0–1 channel value to 0–255 with rounding; for example, 0.5 gives 127.5 + 0.5, which
      // truncates to 128.
      const auto byte = [](float v) { return static_cast<int>(v * 255.0f + 0.5f); };
      int cardPixels = 0;
      // Every fourth pixel in both directions is sampled, 260 × 190 = 49400 samples. A sample
      // counts as card face when each channel is within 2 of the card colour.
      for (int y = 0; y < img.height; y += 4) {
        for (int x = 0; x < img.width; x += 4) {
          const test::Rgb c = img.at(x, y);
          if (std::abs(c.r - byte(p.card.x)) <= 2 && std::abs(c.g - byte(p.card.y)) <= 2 &&
              std::abs(c.b - byte(p.card.z)) <= 2) {
            ++cardPixels;
          }
        }
      }
      // At least 501 of those samples must match the card colour.
      EXPECT_GT(cardPixels, 500) << name << ": no card face in the picture";
    }
  }
}

}  // namespace
}  // namespace zorvane::ui
