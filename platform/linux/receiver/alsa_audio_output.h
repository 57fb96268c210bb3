#pragma once
// The receiver's audio output on Linux: an ALSA playback device (the
// "default" one, which is the sound server where one runs), opened
// non-blocking with 16-bit interleaved PCM and about 60 ms of buffer. It
// starts playing with the first frame written, as a started WASAPI stream
// does; when it runs dry it is prepared again and starts anew with the next
// write. The first one made routes alsa-lib's own error printing into the
// log (debug level), so a missing device costs no lines on standard error.

#include <memory>
#include <string>

#include "ravozerade/src/audio/audio_output.h"

namespace zorvane::ravozerade {

std::unique_ptr<IAudioOutput> makeAlsaAudioOutput(std::string device = "default");

}  // namespace zorvane::ravozerade
