#include "app/src/ui/fonts/font_files.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <utility>

#include <stb/stb_truetype.h>

namespace zorvane::ui {

namespace {

// Larger than any font file (the largest CJK collections Windows ships are
// about 30 MB); a bigger file is not read.
constexpr std::uintmax_t kMaxFontFileBytes = 64u << 20;

std::uint32_t readU32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::uint16_t readU16(const unsigned char* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

// Where the face at index starts: 0 for a single font, the collection's
// offset for a .ttc; -1 when there is no such face.
long faceOffset(std::span<const unsigned char> data, int index) {
  if (index < 0 || data.size() < 12) return -1;
  if (std::memcmp(data.data(), "ttcf", 4) != 0) return index == 0 ? 0 : -1;
  const std::uint32_t count = readU32(data.data() + 8);
  if (static_cast<std::uint32_t>(index) >= count) return -1;
  const std::size_t at = 12 + static_cast<std::size_t>(index) * 4;
  if (at + 4 > data.size()) return -1;
  return static_cast<long>(readU32(data.data() + at));
}

std::vector<unsigned char> readFile(const std::string& path) {
  // The path is UTF-8 on every system (a wide path on Windows).
  const std::filesystem::path file(std::u8string(path.begin(), path.end()));
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return {};
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  if (error || size == 0 || size > kMaxFontFileBytes) return {};
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) return {};
  return bytes;
}

}  // namespace

bool looksLikeFontData(std::span<const unsigned char> data, int index) {
  const long start = faceOffset(data, index);
  if (start < 0 || static_cast<std::size_t>(start) + 12 > data.size()) return false;
  const unsigned char* p = data.data() + start;
  const std::uint32_t version = readU32(p);
  // TrueType outlines (1.0 or Apple's 'true') or CFF outlines ('OTTO').
  if (version != 0x00010000u && version != 0x74727565u && version != 0x4F54544Fu) return false;
  const std::size_t tableCount = readU16(p + 4);
  if (static_cast<std::size_t>(start) + 12 + tableCount * 16 > data.size()) return false;
  bool cmap = false, head = false, hhea = false, hmtx = false, glyf = false, loca = false, cff = false;
  for (std::size_t i = 0; i < tableCount; ++i) {
    const unsigned char* record = p + 12 + i * 16;
    // Offsets count from the file's start, in a collection too.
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

bool fontHasGlyph(std::span<const unsigned char> data, int index, char32_t character) {
  const long start = faceOffset(data, index);
  if (start < 0) return false;
  stbtt_fontinfo info;
  if (stbtt_InitFont(&info, data.data(), static_cast<int>(start)) == 0) return false;
  return stbtt_FindGlyphIndex(&info, static_cast<int>(character)) != 0;
}

const std::vector<unsigned char>* fontFileBytes(const std::string& path, int index) {
  // Every file asked for is kept, a refused one as nothing, so none is read
  // twice; the atlas points into the bytes until the process ends.
  static std::map<std::string, std::unique_ptr<const std::vector<unsigned char>>> files;
  auto [at, added] = files.try_emplace(path);
  if (added) {
    std::vector<unsigned char> bytes = readFile(path);
    if (!bytes.empty()) at->second = std::make_unique<const std::vector<unsigned char>>(std::move(bytes));
  }
  const std::vector<unsigned char>* bytes = at->second.get();
  if (bytes == nullptr || !looksLikeFontData(*bytes, index)) return nullptr;
  return bytes;
}

ImFont* addKeptFontData(ImFontAtlas& atlas, std::span<const unsigned char> data, float size, ImFontConfig cfg,
                        const ImWchar* ranges) {
  cfg.FontDataOwnedByAtlas = true;
  // The atlas takes a non-const pointer but, once it owns nothing, only reads it.
  ImFont* font = atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(data.data()), static_cast<int>(data.size()),
                                            size, &cfg, ranges);
  if (!atlas.ConfigData.empty()) atlas.ConfigData.back().FontDataOwnedByAtlas = false;
  return font;
}

}  // namespace zorvane::ui
