#include "app/src/ui/icons/icons.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/ui/ui_harness.h"

namespace zorvane::ui {
namespace {

struct Drawn {
  std::vector<ImDrawVert> vertices;
  std::vector<ImDrawIdx> indices;  // relative to the first vertex drawn
};

// What one call adds to the test window's draw list.
Drawn drawOnce(test::UiHarness& ui, int kind, ImVec2 center, float size, float thickness) {
  Drawn out;
  ui.frame([&] {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const int vtx0 = dl->VtxBuffer.Size;
    const int idx0 = dl->IdxBuffer.Size;
    drawIcon(kind, center, size, IM_COL32(200, 100, 50, 255), thickness);
    out.vertices.assign(dl->VtxBuffer.Data + vtx0, dl->VtxBuffer.Data + dl->VtxBuffer.Size);
    for (int i = idx0; i < dl->IdxBuffer.Size; ++i) {
      out.indices.push_back(static_cast<ImDrawIdx>(dl->IdxBuffer[i] - dl->IdxBuffer[idx0] + 0));
    }
  });
  return out;
}

bool sameVertices(const Drawn& a, const Drawn& b) {
  if (a.vertices.size() != b.vertices.size() || a.indices != b.indices) return false;
  for (std::size_t i = 0; i < a.vertices.size(); ++i) {
    const ImDrawVert& x = a.vertices[i];
    const ImDrawVert& y = b.vertices[i];
    if (x.pos.x != y.pos.x || x.pos.y != y.pos.y || x.uv.x != y.uv.x || x.uv.y != y.uv.y || x.col != y.col) {
      return false;
    }
  }
  return true;
}

TEST(Icons, AppsAndDeckDrawTheSameGrid) {
  test::UiHarness ui;
  const Drawn apps = drawOnce(ui, Apps, ImVec2(100, 100), 15.5f, 1.6f);
  const Drawn deck = drawOnce(ui, Deck, ImVec2(100, 100), 15.5f, 1.6f);
  ASSERT_FALSE(apps.vertices.empty());
  EXPECT_TRUE(sameVertices(apps, deck));
}

TEST(Icons, AKindOutsideTheTableDrawsNothing) {
  test::UiHarness ui;
  for (const int kind : {24, 25, 1000, -1, -24}) {
    const Drawn drawn = drawOnce(ui, kind, ImVec2(100, 100), 16, 1.6f);
    EXPECT_TRUE(drawn.vertices.empty()) << kind;
    EXPECT_TRUE(drawn.indices.empty()) << kind;
  }
}

TEST(Icons, EveryKindDrawsInsideItsBox) {
  test::UiHarness ui;
  const ImVec2 center(200, 150);
  const float size = 20;
  const float thickness = 1.6f;
  // Glyph points reach 1.02 units (the laptop's base) of u = 0.45 x size;
  // strokes and anti-aliasing add a couple of pixels around them.
  const float reach = 1.02f * 0.45f * size + thickness + 2.0f;
  for (int kind = 0; kind < kIconKindCount; ++kind) {
    const Drawn drawn = drawOnce(ui, kind, center, size, thickness);
    ASSERT_FALSE(drawn.vertices.empty()) << "kind " << kind;
    for (const ImDrawVert& v : drawn.vertices) {
      EXPECT_LE(std::abs(v.pos.x - center.x), reach) << "kind " << kind;
      EXPECT_LE(std::abs(v.pos.y - center.y), reach) << "kind " << kind;
    }
  }
}

TEST(Icons, TheLaptopBaseIsStrokedThickerThanItsScreen) {
  test::UiHarness ui;
  const ImVec2 c(120, 90);
  const float size = 16;
  const float t = 1.5f;
  const Drawn icon = drawOnce(ui, Laptop, c, size, t);
  Drawn byHand;
  ui.frame([&] {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const int vtx0 = dl->VtxBuffer.Size;
    const int idx0 = dl->IdxBuffer.Size;
    const float u = 0.45f * size;
    const ImU32 col = IM_COL32(200, 100, 50, 255);
    dl->AddRect(ImVec2(c.x - 0.82f * u, c.y - 0.72f * u), ImVec2(c.x + 0.82f * u, c.y + 0.4f * u), col, 2.0f, 0, t);
    dl->AddLine(ImVec2(c.x - 1.02f * u, c.y + 0.72f * u), ImVec2(c.x + 1.02f * u, c.y + 0.72f * u), col, t + 0.3f);
    byHand.vertices.assign(dl->VtxBuffer.Data + vtx0, dl->VtxBuffer.Data + dl->VtxBuffer.Size);
    for (int i = idx0; i < dl->IdxBuffer.Size; ++i) {
      byHand.indices.push_back(static_cast<ImDrawIdx>(dl->IdxBuffer[i] - dl->IdxBuffer[idx0]));
    }
  });
  EXPECT_TRUE(sameVertices(icon, byHand));
}

TEST(Icons, RoundingsAndDotsKeepTheirPixelSizeWhileCoordinatesScale) {
  test::UiHarness ui;
  const ImVec2 c(150, 150);
  // A keyboard key dot keeps its 1.05 px radius: the dots' extent is the
  // same at both sizes although their centres move apart.
  auto dotWidth = [&](float size) {
    float width = 0;
    ui.frame([&] {
      ImDrawList* dl = ImGui::GetWindowDrawList();
      drawIcon(Keyboard, c, size, IM_COL32_WHITE, 1.0f);
      // The first dot is the second shape; measure vertices near its centre.
      const float u = 0.45f * size;
      const ImVec2 dot(c.x - 0.64f * u, c.y - 0.16f * u);
      float minX = 1e9f, maxX = -1e9f;
      for (const ImDrawVert& v : dl->VtxBuffer) {
        if (std::abs(v.pos.y - dot.y) < 2.5f && std::abs(v.pos.x - dot.x) < 2.5f) {
          minX = std::min(minX, v.pos.x);
          maxX = std::max(maxX, v.pos.x);
        }
      }
      width = maxX - minX;
    });
    return width;
  };
  // Sizes at which the neighbouring keys and the outline stay clear of the
  // 2.5 px window around the dot measured.
  EXPECT_NEAR(dotWidth(40), dotWidth(80), 0.01f);
}

}  // namespace
}  // namespace zorvane::ui
