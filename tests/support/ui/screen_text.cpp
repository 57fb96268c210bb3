#include "tests/support/ui/screen_text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "imgui.h"
#include "imgui_internal.h"

namespace zorvane::test {
namespace {

// Pixels around the glyph quads that must show the background: two columns
// on each side (so a match does not start or end inside a word drawn in the
// same style) and one row above and below.
constexpr int kMarginX = 2;
constexpr int kMarginY = 1;

// One glyph quad as Dear ImGui lays it out, relative to the text's origin.
struct Quad {
  float x1, y1, x2, y2;
  float u1, v1, u2, v2;
};

// Dear ImGui's text layout (ImFont::RenderText, one line, no wrapping): each
// visible glyph's quad at the pen position plus its offsets, the pen moved
// on by the glyph's advance. The font is drawn at its baked size.
std::vector<Quad> layOut(const ImFont& font, std::string_view text, float penX) {
  std::vector<Quad> quads;
  float x = penX;
  const char* s = text.data();
  const char* end = text.data() + text.size();
  while (s < end) {
    unsigned int c = static_cast<unsigned char>(*s);
    if (c < 0x80) {
      ++s;
    } else {
      const int length = ImTextCharFromUtf8(&c, s, end);
      if (c == 0 || length <= 0) break;
      s += length;
    }
    if (c < 32) continue;
    const ImFontGlyph* glyph = font.FindGlyph(static_cast<ImWchar>(c));
    if (glyph == nullptr) continue;
    if (glyph->Visible) {
      quads.push_back({x + glyph->X0, glyph->Y0, x + glyph->X1, glyph->Y1, glyph->U0, glyph->V0, glyph->U1, glyph->V1});
    }
    x += glyph->AdvanceX;
  }
  return quads;
}

struct Atlas {
  const unsigned char* alpha = nullptr;
  int width = 0;
  int height = 0;
  float at(int x, int y) const {
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    return alpha[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] /
           255.0f;
  }
  // OpenGL's linear filter at texture coordinates (u, v).
  float sample(float u, float v) const {
    const float tx = u * static_cast<float>(width) - 0.5f;
    const float ty = v * static_cast<float>(height) - 0.5f;
    const int x0 = static_cast<int>(std::floor(tx));
    const int y0 = static_cast<int>(std::floor(ty));
    const float fx = tx - static_cast<float>(x0);
    const float fy = ty - static_cast<float>(y0);
    const float top = at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx;
    const float bottom = at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx;
    return top * (1 - fy) + bottom * fy;
  }
};

int channelDistance(const Rgb& a, const Rgb& b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

struct Fit {
  bool ok = false;
  double error = 0;  // mean difference per pixel and channel
  Rgb colour;
  Rgb background;
};

}  // namespace

ScreenText::ScreenText() = default;

const ImFont* ScreenText::fontOf(const TextStyle& style) const {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(harness_.context());
  // Another context (a window test's) may have baked the faces into its own
  // atlas since; the faces are baked again into this one's.
  const ui::Fonts& fonts = ui::fonts();
  if (fonts.regular == nullptr || fonts.regular->ContainerAtlas != ImGui::GetIO().Fonts || ui::bakedScale() != 1.0f) {
    ui::loadFonts(1.0f);
  }
  // The text's characters baked as the program bakes them once drawn.
  (void)ui::refreshGlyphs();
  const ImFont* font = ui::fontAt(style.face, style.size);
  ImGui::SetCurrentContext(previous);
  return font;
}

const ScreenText::Mask& ScreenText::mask(const TextStyle& style, std::string_view text, float penX,
                                         Margins margins) const {
  const auto key =
      std::make_tuple(static_cast<int>(style.face), style.size, std::string(text), penX, static_cast<int>(margins));
  if (auto it = masks_.find(key); it != masks_.end()) return it->second;
  Mask& m = masks_[key];
  ui::noteText(text);
  const ImFont* font = fontOf(style);
  if (font == nullptr) return m;
  Atlas atlas;
  unsigned char* pixels = nullptr;
  font->ContainerAtlas->GetTexDataAsAlpha8(&pixels, &atlas.width, &atlas.height);
  atlas.alpha = pixels;
  const std::vector<Quad> quads = layOut(*font, text, penX);
  if (quads.empty() || atlas.alpha == nullptr) return m;

  float minX = quads[0].x1, minY = quads[0].y1, maxX = quads[0].x2, maxY = quads[0].y2;
  for (const Quad& q : quads) {
    minX = std::min(minX, q.x1), minY = std::min(minY, q.y1);
    maxX = std::max(maxX, q.x2), maxY = std::max(maxY, q.y2);
  }
  const int inkX0 = static_cast<int>(std::floor(minX)), inkY0 = static_cast<int>(std::floor(minY));
  const int inkX1 = static_cast<int>(std::ceil(maxX)), inkY1 = static_cast<int>(std::ceil(maxY));
  const int left = margins == Margins::None ? 0 : kMarginX;
  const int right = margins == Margins::Both ? kMarginX : 0;
  m.inkX = left, m.inkY = kMarginY;
  m.inkWidth = inkX1 - inkX0, m.inkHeight = inkY1 - inkY0;
  m.width = m.inkWidth + left + right, m.height = m.inkHeight + 2 * kMarginY;
  m.originX = left - inkX0, m.originY = kMarginY - inkY0;
  m.coverage.assign(static_cast<std::size_t>(m.width) * static_cast<std::size_t>(m.height), 0.0f);

  // Each quad covers the pixels whose centres lie inside it; quads drawn
  // over each other blend as OpenGL blends them.
  for (const Quad& q : quads) {
    for (int py = static_cast<int>(std::floor(q.y1)); py < static_cast<int>(std::ceil(q.y2)); ++py) {
      const float cy = static_cast<float>(py) + 0.5f;
      if (cy < q.y1 || cy >= q.y2) continue;
      const float v = q.v1 + (cy - q.y1) / (q.y2 - q.y1) * (q.v2 - q.v1);
      for (int px = static_cast<int>(std::floor(q.x1)); px < static_cast<int>(std::ceil(q.x2)); ++px) {
        const float cx = static_cast<float>(px) + 0.5f;
        if (cx < q.x1 || cx >= q.x2) continue;
        const float u = q.u1 + (cx - q.x1) / (q.x2 - q.x1) * (q.u2 - q.u1);
        const float a = atlas.sample(u, v);
        float& c = m.coverage[static_cast<std::size_t>(py + m.originY) * static_cast<std::size_t>(m.width) +
                              static_cast<std::size_t>(px + m.originX)];
        c = 1.0f - (1.0f - c) * (1.0f - a);
      }
    }
  }
  if (margins == Margins::None) {
    // Only the columns the glyphs ink: a neighbour's ink may reach into the
    // quads' empty sides.
    auto inked = [&](int x) {
      for (int y = 0; y < m.height; ++y) {
        if (m.coverage[static_cast<std::size_t>(y) * static_cast<std::size_t>(m.width) + static_cast<std::size_t>(x)] >
            0.004f) {
          return true;
        }
      }
      return false;
    };
    int first = 0, last = m.width - 1;
    while (first < last && !inked(first)) ++first;
    while (last > first && !inked(last)) --last;
    std::vector<float> cut;
    for (int y = 0; y < m.height; ++y) {
      for (int x = first; x <= last; ++x) {
        cut.push_back(m.coverage[static_cast<std::size_t>(y) * static_cast<std::size_t>(m.width) + static_cast<std::size_t>(x)]);
      }
    }
    m.coverage = std::move(cut);
    m.originX -= first;
    m.inkX = 0;
    m.width = m.inkWidth = last - first + 1;
  }
  for (int i = 0; i < static_cast<int>(m.coverage.size()); ++i) {
    if (m.coverage[static_cast<std::size_t>(i)] >= 0.9f) m.solid.push_back(i);
    if (m.coverage[static_cast<std::size_t>(i)] <= 0.004f) m.clear.push_back(i);
  }
  return m;
}

namespace {

// Whether the mask's text is drawn with its top-left mask pixel at (x0, y0):
// a background and a text colour that explain every pixel. Called for every
// place of a picture, so it is left out of AddressSanitizer's checks (its
// reads stay inside the picture by the bounds test at its top).
template <class MaskT>
__attribute__((no_sanitize_address)) Fit fitAt(const Image& image, const MaskT& m, int x0, int y0) {
  Fit fit;
  if (m.solid.empty() || m.clear.empty()) return fit;
  if (x0 < 0 || y0 < 0 || x0 + m.width > image.width || y0 + m.height > image.height) return fit;
  auto pixel = [&](int index) { return image.at(x0 + index % m.width, y0 + index / m.width); };
  // Quick looks first: most places fail on the first two pixels.
  const Rgb ink = pixel(m.solid[m.solid.size() / 2]);
  const Rgb paper = pixel(m.clear[0]);
  const int contrast = channelDistance(ink, paper);
  if (contrast < 40) return fit;
  const std::size_t probes = 8;
  for (std::size_t i = 1; i <= probes; ++i) {
    if (channelDistance(pixel(m.solid[i * (m.solid.size() - 1) / probes]), ink) > contrast / 5 + 12) return fit;
    if (channelDistance(pixel(m.clear[i * (m.clear.size() - 1) / probes]), paper) > 14) return fit;
  }
  // The background: the mean of the uncovered pixels; the text colour: what
  // the covered pixels say it is.
  double b[3] = {0, 0, 0};
  for (int index : m.clear) {
    const Rgb p = pixel(index);
    b[0] += p.r, b[1] += p.g, b[2] += p.b;
  }
  for (double& c : b) c /= static_cast<double>(m.clear.size());
  double f[3] = {0, 0, 0};
  for (int index : m.solid) {
    const Rgb p = pixel(index);
    const double a = m.coverage[static_cast<std::size_t>(index)];
    f[0] += b[0] + (p.r - b[0]) / a, f[1] += b[1] + (p.g - b[1]) / a, f[2] += b[2] + (p.b - b[2]) / a;
  }
  for (double& c : f) c /= static_cast<double>(m.solid.size());
  const double span = std::max({std::abs(f[0] - b[0]), std::abs(f[1] - b[1]), std::abs(f[2] - b[2])});
  if (span < 40) return fit;
  const double tolerance = 12 + 0.08 * span;
  int bad = 0;
  double total = 0;
  for (int index = 0; index < m.width * m.height; ++index) {
    const double a = m.coverage[static_cast<std::size_t>(index)];
    const Rgb p = pixel(index);
    const double got[3] = {static_cast<double>(p.r), static_cast<double>(p.g), static_cast<double>(p.b)};
    double worst = 0;
    for (int c = 0; c < 3; ++c) {
      const double d = std::abs(got[c] - (b[c] + a * (f[c] - b[c])));
      worst = std::max(worst, d);
      total += d;
    }
    if (worst > 3 * tolerance) return fit;
    if (worst > tolerance) ++bad;
  }
  if (bad > std::max(2, m.width * m.height / 40)) return fit;
  auto byte = [](double v) { return static_cast<uint8_t>(std::clamp(v + 0.5, 0.0, 255.0)); };
  fit.ok = true;
  fit.error = total / (3.0 * m.width * m.height) / span;
  fit.colour = Rgb{byte(f[0]), byte(f[1]), byte(f[2])};
  fit.background = Rgb{byte(b[0]), byte(b[1]), byte(b[2])};
  return fit;
}

}  // namespace

std::vector<FoundText> ScreenText::find(const Image& image, std::string_view text, std::optional<TextStyle> style,
                                        std::optional<WindowRect> within) const {
  return search(image, text, style, within, true);
}

std::vector<FoundText> ScreenText::findStart(const Image& image, std::string_view text,
                                             std::optional<TextStyle> style, std::optional<WindowRect> within) const {
  return search(image, text, style, within, false);
}

std::vector<FoundText> ScreenText::search(const Image& image, std::string_view text, std::optional<TextStyle> style,
                                          std::optional<WindowRect> within, bool whole) const {
  std::vector<TextStyle> styles;
  if (style) {
    styles.push_back(*style);
  } else {
    for (ui::FontFace face : {ui::FontFace::Regular, ui::FontFace::Semibold, ui::FontFace::Bold, ui::FontFace::Mono}) {
      for (float size : ui::bakedSizes(face)) styles.push_back(TextStyle{face, size});
    }
  }
  const WindowRect area = within.value_or(WindowRect{0, 0, image.width, image.height});
  std::vector<FoundText> found;
  for (const TextStyle& s : styles) {
    const Mask& m = mask(s, text, 0, whole ? Margins::Both : Margins::Left);
    if (m.solid.empty()) continue;
    for (int y0 = area.y - m.inkY; y0 + m.inkY + m.inkHeight <= area.y + area.height; ++y0) {
      for (int x0 = area.x - m.inkX; x0 + m.inkX + m.inkWidth <= area.x + area.width; ++x0) {
        const Fit fit = fitAt(image, m, x0, y0);
        if (!fit.ok) continue;
        found.push_back(FoundText{WindowRect{x0 + m.inkX, y0 + m.inkY, m.inkWidth, m.inkHeight}, s, fit.colour,
                                  fit.background});
      }
    }
  }
  std::sort(found.begin(), found.end(), [](const FoundText& a, const FoundText& b) {
    return std::tie(a.box.y, a.box.x) < std::tie(b.box.y, b.box.x);
  });
  return found;
}

std::vector<std::string> ScreenText::codesIn(const Image& image, const TextStyle& style,
                                             const WindowRect& within) const {
  // The six digits' places in "ddd ddd" and each digit's mask there: the
  // pen moves by each glyph's advance as Dear ImGui moves it, so a digit's
  // sub-pixel place (and with it its pixels) depends on its place.
  constexpr int kPlaces[] = {0, 1, 2, 4, 5, 6};
  const ImFont* font = fontOf(style);
  if (font == nullptr) return {};
  std::vector<float> pens;
  float pen = 0;
  for (int place = 0; place <= 6; ++place) {
    pens.push_back(pen);
    const ImFontGlyph* glyph = font->FindGlyph(static_cast<ImWchar>(place == 3 ? ' ' : '0'));
    if (glyph == nullptr) return {};
    pen += glyph->AdvanceX;
  }
  const Mask* masks[6][10];
  for (int i = 0; i < 6; ++i) {
    for (int digit = 0; digit < 10; ++digit) {
      masks[i][digit] = &mask(style, std::string(1, static_cast<char>('0' + digit)),
                              pens[static_cast<std::size_t>(kPlaces[i])], Margins::None);
    }
  }
  // The best digit at place i for a text origin (ox, oy); -1 when none fits.
  auto digitAt = [&](int i, int ox, int oy) {
    int best = -1;
    double error = 0;
    for (int digit = 0; digit < 10; ++digit) {
      const Mask& m = *masks[i][digit];
      const Fit fit = fitAt(image, m, ox - m.originX, oy - m.originY);
      if (fit.ok && (best < 0 || fit.error < error)) best = digit, error = fit.error;
    }
    return best;
  };
  std::vector<std::string> codes;
  for (int oy = std::max(0, within.y); oy < std::min(image.height, within.y + within.height); ++oy) {
    for (int ox = std::max(0, within.x); ox < std::min(image.width, within.x + within.width); ++ox) {
      std::string code;
      for (int i = 0; i < 6; ++i) {
        const int digit = digitAt(i, ox, oy);
        if (digit < 0) break;
        code += static_cast<char>('0' + digit);
      }
      if (code.size() == 6) codes.push_back(code);
    }
  }
  return codes;
}

std::vector<std::string> ScreenText::pairingCodes(const Image& image, std::optional<WindowRect> within) const {
  const WindowRect area = within.value_or(WindowRect{0, 0, image.width, image.height});
  std::vector<std::string> codes;
  for (float size : {28.0f, 22.0f}) {
    for (std::string& code : codesIn(image, TextStyle{ui::FontFace::Mono, size}, area)) codes.push_back(std::move(code));
  }
  return codes;
}

}  // namespace zorvane::test
