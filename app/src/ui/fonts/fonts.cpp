#include "app/src/ui/fonts/fonts.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <utility>

#include "app/src/ui/fonts/embedded_fonts.h"
#include "app/src/ui/system/ui_system_port.h"

namespace zorvane::ui {

namespace {

// Every size at which the pages, the widget kit and the root frame draw text
// with each face, in unscaled pixels.
constexpr float kRegularSizes[] = {10, 11, 11.5f, 12, 12.5f, 13, 14};
constexpr float kSemiboldSizes[] = {11, 12, 12.5f, 13, 14};
constexpr float kBoldSizes[] = {10.5f, 11, 12.5f, 13, 13.5f, 14, 15, 18, 20, 25};
constexpr float kMonoSizes[] = {11, 11.5f, 12, 12.5f, 22, 28};

constexpr float kBaseSize = 14.0f;
constexpr float kMonoBaseSize = 12.5f;

// Larger than any monospace font file; a bigger file is not read.
constexpr std::uintmax_t kMaxFontFileBytes = 64u << 20;

// Above this many physical pixels the glyphs are large enough that 2 x 1
// oversampling looks the same as 3 x 2, at a third of the atlas space.
constexpr float kFullOversampleLimit = 16.0f;

using SizedFonts = std::vector<std::pair<float, ImFont*>>;

struct FontTables {
  Fonts fonts;
  std::array<SizedFonts, 4> sized;
};

FontTables& tables() {
  static FontTables instance;
  return instance;
}

std::span<const float> sizesOf(FontFace face) {
  switch (face) {
    case FontFace::Regular: return kRegularSizes;
    case FontFace::Semibold: return kSemiboldSizes;
    case FontFace::Bold: return kBoldSizes;
    case FontFace::Mono: return kMonoSizes;
  }
  return {};
}

std::size_t index(FontFace face) { return static_cast<std::size_t>(face); }

std::uint32_t readU32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::uint16_t readU16(const unsigned char* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

ImFontConfig faceConfig(float rasterizerMultiply, float physicalSize) {
  ImFontConfig cfg;
  cfg.OversampleH = physicalSize <= kFullOversampleLimit ? 3 : 2;
  cfg.OversampleV = physicalSize <= kFullOversampleLimit ? 2 : 1;
  cfg.PixelSnapH = false;
  cfg.RasterizerMultiply = rasterizerMultiply;
  return cfg;
}

void nameConfig(ImFontConfig& cfg, const char* face, float size) {
  std::snprintf(cfg.Name, sizeof(cfg.Name), "%s, %.1fpx", face, static_cast<double>(size));
}

// Adds font data the program keeps (the embedded faces): the atlas reads it
// in place and never frees it.
ImFont* addEmbedded(ImFontAtlas& atlas, std::span<const unsigned char> data, const char* name,
                    float rasterizerMultiply, float physicalSize) {
  ImFontConfig cfg = faceConfig(rasterizerMultiply, physicalSize);
  cfg.FontDataOwnedByAtlas = false;
  nameConfig(cfg, name, physicalSize);
  // The atlas takes a non-const pointer but, not owning the data, only reads it.
  return atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(data.data()), static_cast<int>(data.size()),
                                    physicalSize, &cfg, glyphRanges());
}

// Reads a font file into a buffer the atlas will own and free; empty when
// nothing readable that looks like a font is there.
std::vector<unsigned char> readFontFile(const char* path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const std::streamoff length = in.tellg();
  if (length <= 0 || static_cast<std::uintmax_t>(length) > kMaxFontFileBytes) return {};
  std::vector<unsigned char> bytes(static_cast<std::size_t>(length));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), length)) return {};
  if (!looksLikeFontData(bytes)) return {};
  return bytes;
}

ImFont* addFileFont(ImFontAtlas& atlas, const char* path, float size) {
  std::vector<unsigned char> bytes = readFontFile(path);
  if (bytes.empty()) return nullptr;
  ImFontConfig cfg = faceConfig(1.12f, size);
  cfg.FontDataOwnedByAtlas = true;
  const char* base = std::strrchr(path, '/');
  const char* back = std::strrchr(path, '\\');
  if (back != nullptr && (base == nullptr || back > base)) base = back;
  nameConfig(cfg, base != nullptr ? base + 1 : path, size);
  void* owned = IM_ALLOC(bytes.size());
  std::memcpy(owned, bytes.data(), bytes.size());
  return atlas.AddFontFromMemoryTTF(owned, static_cast<int>(bytes.size()), size, &cfg, glyphRanges());
}

struct Face {
  FontFace face;
  std::span<const unsigned char> data;
  const char* name;
  float rasterizerMultiply;
};

// One pass over the atlas; false when the atlas could not be built, with
// nothing of the pass kept.
bool fillAtlas(ImFontAtlas& atlas, const FontSources& sources, float scale, bool useEmbedded,
               bool useMono, FontTables& out) {
  atlas.Clear();
  out = FontTables{};

  const Face faces[] = {
      {FontFace::Regular, sources.medium, "Inter Medium", 1.12f},
      {FontFace::Semibold, sources.semibold, "Inter SemiBold", 1.10f},
      {FontFace::Bold, sources.bold, "Inter Bold", 1.08f},
  };
  if (useEmbedded) {
    for (const Face& f : faces) {
      if (f.data.empty() || !looksLikeFontData(f.data)) continue;
      SizedFonts& sized = out.sized[index(f.face)];
      for (const float size : sizesOf(f.face)) {
        if (ImFont* font = addEmbedded(atlas, f.data, f.name, f.rasterizerMultiply, size * scale)) {
          sized.emplace_back(size, font);
        }
      }
    }
  }
  if (useMono) {
    for (const std::string& path : sources.monoPaths) {
      SizedFonts sized;
      for (const float size : kMonoSizes) {
        if (ImFont* font = addFileFont(atlas, path.c_str(), size * scale)) sized.emplace_back(size, font);
      }
      if (!sized.empty()) {
        out.sized[index(FontFace::Mono)] = std::move(sized);
        break;
      }
    }
  }

  auto base = [&](FontFace face, float size) -> ImFont* {
    for (const auto& [s, font] : out.sized[index(face)]) {
      if (s == size) return font;
    }
    return nullptr;
  };
  Fonts& f = out.fonts;
  f.regular = base(FontFace::Regular, kBaseSize);
  f.semibold = base(FontFace::Semibold, kBaseSize);
  f.bold = base(FontFace::Bold, kBaseSize);
  f.mono = base(FontFace::Mono, kMonoBaseSize);

  if (f.regular == nullptr) {
    ImFontConfig cfg;
    cfg.SizePixels = 13.0f * scale;
    f.regular = atlas.AddFontDefault(&cfg);
    out.sized[index(FontFace::Regular)] = {{kBaseSize, f.regular}};
  }
  if (f.semibold == nullptr) {
    f.semibold = f.regular;
    out.sized[index(FontFace::Semibold)] = out.sized[index(FontFace::Regular)];
  }
  if (f.bold == nullptr) {
    f.bold = f.semibold;
    out.sized[index(FontFace::Bold)] = out.sized[index(FontFace::Semibold)];
  }
  if (f.mono == nullptr) {
    f.mono = f.regular;
    out.sized[index(FontFace::Mono)] = out.sized[index(FontFace::Regular)];
  }
  return atlas.Build();
}

}  // namespace

Fonts& fonts() { return tables().fonts; }

std::span<const float> bakedSizes(FontFace face) { return sizesOf(face); }

ImFont* fontAt(FontFace face, float size) {
  const SizedFonts& sized = tables().sized[index(face)];
  ImFont* best = nullptr;
  float bestDistance = 0;
  for (const auto& [s, font] : sized) {
    const float distance = std::fabs(s - size);
    // Ties go to the larger size: text a little larger stays legible.
    if (best == nullptr || distance < bestDistance || (distance == bestDistance && s > size)) {
      best = font;
      bestDistance = distance;
    }
  }
  return best;
}

const ImWchar* glyphRanges() {
  static const ImWchar ranges[] = {
      0x0020, 0x00FF,  // Basic Latin, Latin-1 Supplement
      0x2013, 0x2014,  // en dash, em dash
      0x2026, 0x2026,  // horizontal ellipsis
      0xFFFD, 0xFFFD,  // replacement character (drawn for invalid UTF-8)
      0,
  };
  return ranges;
}

FontSources builtinFontSources() {
  FontSources sources;
  sources.medium = {embedded::inter_medium, embedded::inter_medium_size};
  sources.semibold = {embedded::inter_semibold, embedded::inter_semibold_size};
  sources.bold = {embedded::inter_bold, embedded::inter_bold_size};
  sources.monoPaths = makeUiSystemPort()->monoFontPaths();
  return sources;
}

void loadFonts(float contentScale) { loadFontsFrom(builtinFontSources(), contentScale); }

void loadFontsFrom(const FontSources& sources, float contentScale) {
  const float scale = contentScale > 0 ? contentScale : 1.0f;
  ImGuiIO& io = ImGui::GetIO();
  ImFontAtlas& atlas = *io.Fonts;
  FontTables result;
  // A face that passes the structural check may still be refused by the
  // rasteriser; then the pass is repeated without the system's files, and
  // at last with the library's own font alone.
  if (!fillAtlas(atlas, sources, scale, true, true, result) &&
      !fillAtlas(atlas, sources, scale, true, false, result)) {
    (void)fillAtlas(atlas, sources, scale, false, false, result);
  }
  tables() = std::move(result);
  io.FontDefault = tables().fonts.regular;
}

ImFont* loadMonoFont(ImGuiIO& io, const char* const* paths, float size) {
  if (paths == nullptr) return nullptr;
  for (const char* const* path = paths; *path != nullptr; ++path) {
    if (ImFont* font = addFileFont(*io.Fonts, *path, size)) return font;
  }
  return nullptr;
}

bool looksLikeFontData(std::span<const unsigned char> data) {
  if (data.size() < 12) return false;
  const unsigned char* p = data.data();
  const std::uint32_t version = readU32(p);
  // TrueType outlines (1.0 or Apple's 'true') or CFF outlines ('OTTO').
  if (version != 0x00010000u && version != 0x74727565u && version != 0x4F54544Fu) return false;
  const std::size_t tableCount = readU16(p + 4);
  if (12 + tableCount * 16 > data.size()) return false;
  bool cmap = false, head = false, hhea = false, hmtx = false, glyf = false, loca = false, cff = false;
  for (std::size_t i = 0; i < tableCount; ++i) {
    const unsigned char* record = p + 12 + i * 16;
    const std::uint64_t offset = readU32(record + 8);
    const std::uint64_t length = readU32(record + 12);
    if (offset + length > data.size()) return false;
    if (std::memcmp(record, "cmap", 4) == 0) cmap = true;
    if (std::memcmp(record, "head", 4) == 0) head = true;
    if (std::memcmp(record, "hhea", 4) == 0) hhea = true;
    if (std::memcmp(record, "hmtx", 4) == 0) hmtx = true;
    if (std::memcmp(record, "glyf", 4) == 0) glyf = true;
    if (std::memcmp(record, "loca", 4) == 0) loca = true;
    if (std::memcmp(record, "CFF ", 4) == 0) cff = true;
  }
  return cmap && head && hhea && hmtx && ((glyf && loca) || cff);
}

}  // namespace zorvane::ui
