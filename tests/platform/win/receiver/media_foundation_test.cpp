// Media Foundation loaded when the decoder is made, not imported: a system
// without MFPlat.dll (Windows N and KN without the Media Feature Pack) gives
// an error text for the overlay's "no decoder: ...", and the system's DLL
// gives every function the decoder calls.

#include "platform/win/receiver/media_foundation.h"

#include <unknwn.h>

#include <gtest/gtest.h>

#include <string>

namespace zorvane::ravozerade {
namespace {

TEST(MediaFoundationLoading, MissingDllIsAnErrorText) {
  const core::Result<MediaFoundation> mf = loadMediaFoundation(L"zv-no-such-mfplat.dll");
  ASSERT_FALSE(mf);
  EXPECT_EQ(mf.error().rfind("Media Foundation is not installed (zv-no-such-mfplat.dll: Win32 error 126;", 0), 0u)
      << mf.error();
  EXPECT_NE(mf.error().find("Media Feature Pack"), std::string::npos) << mf.error();
}

TEST(MediaFoundationLoading, SystemDllGivesEveryFunctionTheDecoderCalls) {
  const core::Result<MediaFoundation> mf = loadMediaFoundation();
  ASSERT_TRUE(mf) << mf.error();
  EXPECT_NE(mf->startup, nullptr);
  EXPECT_NE(mf->shutdown, nullptr);
  EXPECT_NE(mf->createMediaType, nullptr);
  EXPECT_NE(mf->createSample, nullptr);
  EXPECT_NE(mf->createMemoryBuffer, nullptr);
  // MF_VERSION (MF_SDK_VERSION 2, MF_API_VERSION 0x70) and MFSTARTUP_LITE,
  // spelt out: mfapi.h and the Core Audio headers of the audio tests clash.
  ASSERT_TRUE(SUCCEEDED(mf->startup(0x20070, 1)));
  IMFSample* sample = nullptr;
  EXPECT_TRUE(SUCCEEDED(mf->createSample(&sample)));
  EXPECT_NE(sample, nullptr);
  if (sample != nullptr) reinterpret_cast<IUnknown*>(sample)->Release();
  EXPECT_TRUE(SUCCEEDED(mf->shutdown()));
}

}  // namespace
}  // namespace zorvane::ravozerade
