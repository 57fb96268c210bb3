// Build tool: renders the product's icon (app/src/ui/icons/product_icon.h)
// into a Windows .ico, one 32-bit PNG image per size Windows asks for
// (16, 20, 24, 32, 40, 48, 64, 128 and 256 px), so the programs' resources
// are made from the same strokes as the window's icons and no image is kept
// in the repository.
//
//   zv_render_icon OUTPUT.ico
//
// Dear ImGui turns the strokes into triangles (anti-aliased by a one-pixel
// fringe whose outer vertices are transparent, as its renderers draw them);
// this tool fills those triangles in software, sampling each pixel at its
// centre and blending as the OpenGL backend does, so it needs no display.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "imgui.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb_image_write.h"

#include "app/src/ui/icons/product_icon.h"

namespace {

constexpr std::array<int, 9> kSizes = {16, 20, 24, 32, 40, 48, 64, 128, 256};

struct Rgba {
  float r = 0, g = 0, b = 0, a = 0;  // premultiplied
};

Rgba vertexColour(ImU32 c) {
  const float a = static_cast<float>((c >> IM_COL32_A_SHIFT) & 0xFF) / 255.0f;
  return {static_cast<float>((c >> IM_COL32_R_SHIFT) & 0xFF) / 255.0f * a,
          static_cast<float>((c >> IM_COL32_G_SHIFT) & 0xFF) / 255.0f * a,
          static_cast<float>((c >> IM_COL32_B_SHIFT) & 0xFF) / 255.0f * a, a};
}

float edge(const ImVec2& a, const ImVec2& b, float px, float py) {
  return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
}

// A pixel centre exactly on an edge belongs to the triangle only for a top
// or left edge, so a centre on an edge two triangles share is drawn once.
bool topLeft(const ImVec2& a, const ImVec2& b) { return (a.y == b.y && b.x < a.x) || b.y > a.y; }

void fillTriangle(std::vector<Rgba>& image, int size, ImVec2 v0, ImVec2 v1, ImVec2 v2, Rgba c0, Rgba c1, Rgba c2) {
  float area = edge(v0, v1, v2.x, v2.y);
  if (area == 0.0f) return;
  if (area < 0.0f) {  // make the winding the same for every triangle
    std::swap(v1, v2);
    std::swap(c1, c2);
    area = -area;
  }
  const int x0 = std::max(0, static_cast<int>(std::floor(std::min({v0.x, v1.x, v2.x}))));
  const int x1 = std::min(size - 1, static_cast<int>(std::ceil(std::max({v0.x, v1.x, v2.x}))));
  const int y0 = std::max(0, static_cast<int>(std::floor(std::min({v0.y, v1.y, v2.y}))));
  const int y1 = std::min(size - 1, static_cast<int>(std::ceil(std::max({v0.y, v1.y, v2.y}))));
  const bool tl0 = topLeft(v1, v2), tl1 = topLeft(v2, v0), tl2 = topLeft(v0, v1);
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
      const float w0 = edge(v1, v2, px, py), w1 = edge(v2, v0, px, py), w2 = edge(v0, v1, px, py);
      if (w0 < 0 || w1 < 0 || w2 < 0) continue;
      if ((w0 == 0 && !tl0) || (w1 == 0 && !tl1) || (w2 == 0 && !tl2)) continue;
      const float b0 = w0 / area, b1 = w1 / area, b2 = w2 / area;
      const Rgba src{c0.r * b0 + c1.r * b1 + c2.r * b2, c0.g * b0 + c1.g * b1 + c2.g * b2,
                     c0.b * b0 + c1.b * b1 + c2.b * b2, c0.a * b0 + c1.a * b1 + c2.a * b2};
      Rgba& dst = image[static_cast<std::size_t>(y) * static_cast<std::size_t>(size) + static_cast<std::size_t>(x)];
      dst = {src.r + dst.r * (1 - src.a), src.g + dst.g * (1 - src.a), src.b + dst.b * (1 - src.a),
             src.a + dst.a * (1 - src.a)};
    }
  }
}

// The icon at one size as straight (not premultiplied) RGBA bytes.
std::vector<uint8_t> render(int size) {
  ImGui::NewFrame();
  zorvane::ui::drawProductIcon(ImGui::GetForegroundDrawList(), ImVec2(0, 0), static_cast<float>(size));
  ImGui::Render();
  const ImDrawData* data = ImGui::GetDrawData();
  std::vector<Rgba> image(static_cast<std::size_t>(size) * static_cast<std::size_t>(size));
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback != nullptr) continue;
      for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
        const ImDrawVert& a = list->VtxBuffer[static_cast<int>(cmd.VtxOffset + list->IdxBuffer[static_cast<int>(cmd.IdxOffset + i)])];
        const ImDrawVert& b = list->VtxBuffer[static_cast<int>(cmd.VtxOffset + list->IdxBuffer[static_cast<int>(cmd.IdxOffset + i + 1)])];
        const ImDrawVert& c = list->VtxBuffer[static_cast<int>(cmd.VtxOffset + list->IdxBuffer[static_cast<int>(cmd.IdxOffset + i + 2)])];
        fillTriangle(image, size, a.pos, b.pos, c.pos, vertexColour(a.col), vertexColour(b.col), vertexColour(c.col));
      }
    }
  }
  std::vector<uint8_t> bytes;
  bytes.reserve(image.size() * 4);
  for (const Rgba& p : image) {
    const float a = std::clamp(p.a, 0.0f, 1.0f);
    auto straight = [a](float v) {
      return static_cast<uint8_t>(std::lround(std::clamp(a > 0 ? v / a : 0.0f, 0.0f, 1.0f) * 255.0f));
    };
    bytes.push_back(straight(p.r));
    bytes.push_back(straight(p.g));
    bytes.push_back(straight(p.b));
    bytes.push_back(static_cast<uint8_t>(std::lround(a * 255.0f)));
  }
  return bytes;
}

void appendPng(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

void put16(std::vector<uint8_t>& out, unsigned v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, unsigned long v) {
  put16(out, static_cast<unsigned>(v & 0xFFFF));
  put16(out, static_cast<unsigned>(v >> 16));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zv_render_icon OUTPUT.ico\n");
    return 2;
  }
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(static_cast<float>(kSizes.back()), static_cast<float>(kSizes.back()));
  io.DeltaTime = 1.0f / 60.0f;
  // Lines as triangles, never as the atlas's baked line texture, which
  // this renderer does not sample.
  io.Fonts->Flags |= ImFontAtlasFlags_NoBakedLines;
  ImGui::GetStyle().AntiAliasedLinesUseTex = false;
  unsigned char* atlas = nullptr;
  int atlasWidth = 0, atlasHeight = 0;
  io.Fonts->GetTexDataAsAlpha8(&atlas, &atlasWidth, &atlasHeight);

  std::vector<std::vector<uint8_t>> pngs;
  for (const int size : kSizes) {
    const std::vector<uint8_t> pixels = render(size);
    std::vector<uint8_t> png;
    if (stbi_write_png_to_func(appendPng, &png, size, size, 4, pixels.data(), size * 4) == 0) {
      std::fprintf(stderr, "zv_render_icon: cannot encode the %d px image\n", size);
      return 1;
    }
    pngs.push_back(std::move(png));
  }
  ImGui::DestroyContext();

  // ICONDIR, one ICONDIRENTRY per image (a width or height of 0 is 256),
  // then the images.
  std::vector<uint8_t> ico;
  put16(ico, 0);
  put16(ico, 1);
  put16(ico, static_cast<unsigned>(kSizes.size()));
  unsigned long offset = 6 + 16 * kSizes.size();
  for (std::size_t i = 0; i < kSizes.size(); ++i) {
    const auto side = static_cast<uint8_t>(kSizes[i] >= 256 ? 0 : kSizes[i]);
    ico.push_back(side);
    ico.push_back(side);
    ico.push_back(0);  // no palette
    ico.push_back(0);
    put16(ico, 1);   // planes
    put16(ico, 32);  // bits per pixel
    put32(ico, pngs[i].size());
    put32(ico, offset);
    offset += pngs[i].size();
  }
  for (const auto& png : pngs) ico.insert(ico.end(), png.begin(), png.end());

  const std::string path = argv[1];
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::perror(path.c_str());
    return 1;
  }
  const bool written = std::fwrite(ico.data(), 1, ico.size(), file) == ico.size();
  if (std::fclose(file) != 0 || !written) {
    std::fprintf(stderr, "zv_render_icon: cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}
