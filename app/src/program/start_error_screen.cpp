#include "app/src/program/start_error_screen.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "app/src/ui/widgets/kit_internal.h"
#include "imgui.h"
#include "imgui_internal.h"

namespace zorvane::app {
namespace {

// The text's lines as they fit width in the current font: at its line
// breaks, and where Dear ImGui's own wrapping would break a longer line
// (the blanks at a break dropped). Drawn a line at a time, only those in
// view cost anything, however long the text.
std::vector<std::string_view> wrappedLines(std::string_view text, float width) {
  const ImFont* font = ImGui::GetFont();
  const float scale = ImGui::GetFontSize() / font->FontSize;
  std::vector<std::string_view> lines;
  const char* s = text.data();
  const char* const end = s + text.size();
  while (s < end) {
    const void* newline = std::memchr(s, '\n', static_cast<std::size_t>(end - s));
    const char* const eol = newline != nullptr ? static_cast<const char*>(newline) : end;
    if (s == eol) lines.emplace_back(s, 0);
    while (s < eol) {
      const char* wrap = font->CalcWordWrapPositionA(scale, s, eol, width);
      // Never less than a whole character, however narrow the room.
      if (wrap <= s) wrap = s + ImTextCountUtf8BytesFromChar(s, eol);
      lines.emplace_back(s, static_cast<std::size_t>(wrap - s));
      s = wrap;
      while (s < eol && (*s == ' ' || *s == '\t')) ++s;
    }
    s = eol < end ? eol + 1 : end;
  }
  return lines;
}

}  // namespace

std::string agentNotStartedText(const std::string& error) {
  return "Zorvane could not start its background service:\n\n" + error;
}

bool drawStartErrorScreen(const std::string& text, const char* button) {
  const ImGuiIO& io = ImGui::GetIO();
  const ImGuiStyle& style = ImGui::GetStyle();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::Begin("##err", nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar |
                   ImGuiWindowFlags_NoCollapse);
  // The text is laid out as it is, never formatted into a buffer of fixed
  // size: a reason that names a long data folder keeps its advice at the
  // end. The room of a scroll bar is kept free, so the lines are the same
  // whether one shows or not.
  const ImVec2 room = ImGui::GetContentRegionAvail();
  const std::vector<std::string_view> lines = wrappedLines(text, std::max(1.0f, room.x - style.ScrollbarSize));
  const float lineHeight = ImGui::GetTextLineHeight();
  // The button follows the text, and stays in view below it when the text
  // needs more room than the screen has: the text then scrolls.
  const float buttonRow = ImGui::GetFrameHeight() + style.ItemSpacing.y;
  const float textHeight = static_cast<float>(lines.size()) * lineHeight + style.ItemSpacing.y;
  const float height = std::max(lineHeight, std::min(textHeight, room.y - buttonRow));
  if (ImGui::BeginChild("##text", ImVec2(0, height))) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(style.ItemSpacing.x, 0.0f));
    const ImVec4 colour = ImGui::GetStyleColorVec4(ImGuiCol_Text);
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(lines.size()), lineHeight);
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        ui::kit::layoutText(lines[static_cast<std::size_t>(i)], colour, "message");
      }
    }
    clipper.End();
    ImGui::PopStyleVar();
  }
  ImGui::EndChild();
  const bool pressed = ImGui::Button(button);
  ImGui::End();
  return pressed;
}

}  // namespace zorvane::app
