/*
 * Builds the overlay's text from a snapshot of the shared state and draws it as an ImGui window.
 * drawStatsOverlay runs a whole ImGui frame. It holds the mutex only while overlayFacts copies the
 * state, formats the lines after the lock is released, and renders through the OpenGL backend.
 */
#include "ravozerade/src/window/stats_overlay.h"

#include <cstdio>
#include <mutex>

#include "imgui.h"
#include "imgui_impl_glfw.h"
#include "imgui_impl_opengl3.h"

namespace zorvane::ravozerade {
namespace {

template <class... Args>
std::string format(const char* pattern, Args... args) {
  // With a null buffer, snprintf returns the length it needs. The string is sized one larger for
  // the terminator, then trimmed back to n. A length of zero or less gives an empty string.
  const int n = std::snprintf(nullptr, 0, pattern, args...);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), pattern, args...);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace

OverlayFacts overlayFacts(ReceiverState& state) {
  std::lock_guard lock(state.mutex);
  return OverlayFacts{state.status, state.videoConfig, state.decoderName, state.stats};
}

std::array<std::string, 5> overlayLines(const OverlayFacts& f) {
  return {
      "Zorvane network display: " + f.status,
      format("%ux%u @ %u Hz, %s", unsigned{f.videoConfig.width}, unsigned{f.videoConfig.height},
             unsigned{f.videoConfig.refreshHz}, f.decoderName.c_str()),
      format("Mac capture -> shown here -> ack: %.1f ms median, %.1f ms p95", f.stats.latencyMedianUs / 1000.0,
             f.stats.latencyP95Us / 1000.0),
      format("%u fps, %.1f Mbit/s, %u frames dropped", unsigned{f.stats.fps}, f.stats.bitrateKbps / 1000.0,
             unsigned{f.stats.framesDropped}),
      "F11 fullscreen \u00b7 F10 stats \u00b7 F9 minimize \u00b7 Ctrl+Alt+Shift+Q quit",
  };
}

void drawStatsOverlay(ReceiverState& state) {
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(12, 12), ImGuiCond_Always, ImVec2(0, 0));
  ImGui::SetNextWindowBgAlpha(0.6f);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                 ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                 ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoInputs;
  if (ImGui::Begin("##stats", nullptr, flags)) {
    const std::array<std::string, 5> lines = overlayLines(overlayFacts(state));
    // The loop stops one short so that the shortcut line, which is last, is drawn separately with
    // TextDisabled.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) ImGui::TextUnformatted(lines[i].c_str());
    ImGui::TextDisabled("%s", lines.back().c_str());
  }
  // End is called whether or not Begin returned true, as ImGui requires.
  ImGui::End();
  ImGui::Render();
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

}  // namespace zorvane::ravozerade
