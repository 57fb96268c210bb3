#include "tests/support/ui/ui_harness.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>

#include "app/src/ui/fonts/fonts.h"
#include "app/src/ui/theme/theme.h"
#include "app/src/ui/widgets/widgets.h"
#include "imgui_internal.h"

namespace zorvane::test {

namespace {

// Baking every face at every size takes a moment, so the tests of one
// process share one atlas while it holds the base characters alone; one
// that holds characters a test's texts used, or a test that loads fonts
// into an atlas of its own, leaves fonts() empty or pointing elsewhere, and
// the next harness bakes the shared one again.
ImFontAtlas& sharedAtlas() {
  static ImFontAtlas* atlas = new ImFontAtlas();
  return *atlas;
}

void collect(void* user, const char* fmt, ...) {
  auto* out = static_cast<std::string*>(user);
  char line[256];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(line, sizeof(line), fmt, args);
  va_end(args);
  *out += line;
  *out += '\n';
}

bool stacksMatch(const ImGuiStackSizes& begin) {
  ImGuiStackSizes now;
  now.SetToCurrentState();
  return now.SizeOfIDStack == begin.SizeOfIDStack && now.SizeOfColorStack == begin.SizeOfColorStack &&
         now.SizeOfStyleVarStack == begin.SizeOfStyleVarStack && now.SizeOfFontStack == begin.SizeOfFontStack &&
         now.SizeOfFocusScopeStack == begin.SizeOfFocusScopeStack &&
         now.SizeOfGroupStack == begin.SizeOfGroupStack && now.SizeOfItemFlagsStack == begin.SizeOfItemFlagsStack &&
         now.SizeOfBeginPopupStack == begin.SizeOfBeginPopupStack &&
         now.SizeOfDisabledStack == begin.SizeOfDisabledStack;
}

}  // namespace

UiHarness::UiHarness(ImVec2 displaySize, bool dark, float contentScale) : scale_(contentScale) {
  previous_ = ImGui::GetCurrentContext();
  context_ = ImGui::CreateContext(&sharedAtlas());
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.DisplaySize = displaySize;
  io.DeltaTime = 1.0f / 60.0f;
  for (int key = 0; key < ImGuiKey_COUNT; ++key) io.KeyMap[key] = key;
  // A window that has drawn nothing yet: what an earlier test's texts used
  // is neither in its atlas nor waiting to join it, so a test finds the
  // same fonts when it runs again or after any other.
  ui::forgetCharactersInUse();
  const ui::Fonts& f = ui::fonts();
  if (f.regular == nullptr || f.regular->ContainerAtlas != &sharedAtlas() || ui::bakedScale() != scale_) {
    ui::loadFonts(scale_);
  }
  io.FontDefault = ui::fonts().regular;
  io.FontGlobalScale = 1.0f / scale_;
  ui::applyTheme(dark);
}

UiHarness::~UiHarness() {
  ui::setRecorder(nullptr);
  ImGui::DestroyContext(context_);
  ImGui::SetCurrentContext(previous_ == context_ ? nullptr : previous_);
}

void UiHarness::frame(const std::function<void()>& draw) {
  ImGui::SetCurrentContext(context_);
  recorder_.clear();
  // Between frames, as the program does: characters the last frame used
  // that the atlas lacked are baked in, and the faces' fonts are new.
  if (ui::fonts().regular != nullptr && ui::fonts().regular->ContainerAtlas == ImGui::GetIO().Fonts) {
    // Another harness may have baked the shared atlas at another scale.
    if (ui::bakedScale() != scale_) ui::loadFonts(scale_);
    (void)ui::refreshGlyphs();
    ImGui::GetIO().FontDefault = ui::fonts().regular;
  }
  ui::setRecorder(&recorder_);
  time_ += 1.0 / 60.0;
  ImGui::NewFrame();
  const ImGuiIO& io = ImGui::GetIO();
  if (testWindow_) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("##test", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
  }
  // Read only: a write would show the implicit window when there is no test window.
  ImGuiWindow* window = ImGui::GetCurrentWindowRead();
  const int windowDepth = ImGui::GetCurrentContext()->CurrentWindowStack.Size;
  draw();

  const ui::KitBalance balance = ui::kitBalance();
  if (!(balance == ui::KitBalance{})) {
    ADD_FAILURE() << "the frame left kit scopes open: " << balance.cards << " card(s), " << balance.fonts
                  << " font(s), " << balance.pathScopes << " id scope(s)";
    while (ui::kitBalance().cards > 0) ui::endCard();
    while (ui::kitBalance().fonts > 0) ui::popFont();
    while (ui::kitBalance().pathScopes > 0) ui::popPathScope();
  }
  ImGuiContext& g = *ImGui::GetCurrentContext();
  if (g.CurrentWindowStack.Size != windowDepth || g.CurrentWindow != window ||
      !stacksMatch(g.CurrentWindowStack.back().StackSizesOnBegin)) {
    std::string log;
    ImGui::ErrorCheckEndFrameRecover(collect, &log);
    ADD_FAILURE() << "the frame left Dear ImGui stacks or windows open:\n" << log;
  } else if (testWindow_) {
    ImGui::End();
  }
  ImGui::Render();
  ui::setRecorder(nullptr);
}

ImDrawData* UiHarness::drawData() const {
  ImGui::SetCurrentContext(context_);
  return ImGui::GetDrawData();
}

void UiHarness::mouseMove(ImVec2 pos) {
  ImGui::SetCurrentContext(context_);
  ImGui::GetIO().MousePos = pos;
}
void UiHarness::mouseDown() {
  ImGui::SetCurrentContext(context_);
  ImGui::GetIO().MouseDown[0] = true;
}
void UiHarness::mouseUp() {
  ImGui::SetCurrentContext(context_);
  ImGui::GetIO().MouseDown[0] = false;
}
void UiHarness::typeText(std::string_view utf8) {
  ImGui::SetCurrentContext(context_);
  const std::string text(utf8);
  ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
}

const ui::RecordedItem* UiHarness::hit(std::string_view idSuffix) const {
  return recorder_.first(ui::RecordKind::HitArea, idSuffix);
}

bool UiHarness::click(std::string_view idSuffix, const std::function<void()>& draw) {
  ImGui::SetCurrentContext(context_);
  frame(draw);
  const ui::RecordedItem* target = hit(idSuffix);
  if (target == nullptr) return false;
  const ImVec2 center((target->min.x + target->max.x) * 0.5f, (target->min.y + target->max.y) * 0.5f);
  mouseMove(center);
  frame(draw);
  mouseDown();
  frame(draw);
  mouseUp();
  frame(draw);
  return true;
}

}  // namespace zorvane::test
