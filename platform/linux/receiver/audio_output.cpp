#ifdef _WIN32
#error "platform/linux is compiled for Linux only"
#endif

#include <cstdlib>

#include "platform/linux/receiver/alsa_audio_output.h"
#include "platform/sim/receiver/file_audio_sink.h"
#include "ravozerade/src/audio/audio_output.h"

namespace zorvane::ravozerade {

// The simulated sink when ZV_SIM_AUDIO_OUT names a file (a machine without
// a sound card, as CI is), else ALSA's default device.
std::unique_ptr<IAudioOutput> makeAudioOutput() {
  const char* path = std::getenv(kSimAudioOutVariable);
  if (path != nullptr && *path != '\0') return makeFileAudioSink(path);
  return makeAlsaAudioOutput();
}

}  // namespace zorvane::ravozerade
