#include "tests/support/ui/page_driver.h"

namespace zorvane::test {

PageDriver::PageDriver(PageFn page, ImVec2 displaySize, bool dark) : ui(displaySize, dark), page_(page) {}

void PageDriver::frame() {
  ui.frame([this] {
    const core::AgentSnapshot snapshot = agent.snapshot();
    page_(agent, snapshot, state, ui.now());
  });
}

void PageDriver::idle(int frames) {
  ui.mouseMove(ImVec2(-1000, -1000));
  for (int i = 0; i < frames; ++i) frame();
}

bool PageDriver::click(std::string_view idSuffix) {
  return ui.click(idSuffix, [this] {
    const core::AgentSnapshot snapshot = agent.snapshot();
    page_(agent, snapshot, state, ui.now());
  });
}

bool PageDriver::open(std::string_view comboSuffix) {
  if (!click(comboSuffix)) return false;
  // The popup lays itself out in the frame after it opened.
  frame();
  return true;
}

bool PageDriver::choose(std::string_view comboSuffix, std::string_view optionText) {
  return open(comboSuffix) && pick(optionText);
}

bool PageDriver::pick(std::string_view optionText) {
  // Options are recorded under their text, inside the combo's popup window.
  for (const ui::RecordedItem* item : ui.recorded().find(ui::RecordKind::HitArea, optionText)) {
    if (item->path.rfind("##Combo_", 0) == 0) return click(item->path.substr(item->path.find('/') + 1));
  }
  return false;
}

}  // namespace zorvane::test
