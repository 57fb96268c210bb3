#pragma once
// Real H.264 for the decoder's tests and benchmark, encoded at test time
// with libx264 through libavcodec (preset ultrafast, tune zerolatency, no
// B-frames, IDR pictures only at the group starts), Annex B with the
// parameter sets in front of every IDR picture, as the Mac sends it.
//
// The picture: a luma ramp that moves with the frame number, and flat chroma
// (U = chromaU, V = chromaV) so a test can tell the two chroma planes apart.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorvane::test {

struct H264Picture {
  std::vector<uint8_t> data;
  bool keyframe = false;
};

struct H264Settings {
  int width = 320;
  int height = 240;
  int frames = 30;
  int gop = 30;         // an IDR picture every gop frames
  int sliceThreads = 0; // x264's sliced threads: several slices per picture (0: one)
  uint8_t chromaU = 90;
  uint8_t chromaV = 200;
};

// Empty with the reason in why when libx264 is not available.
std::optional<std::vector<H264Picture>> encodeH264(const H264Settings& settings, std::string* why);

// The luma value the encoder was given at (x, y) of frame i.
uint8_t h264Luma(int x, int y, int frame);

}  // namespace zorvane::test
