#pragma once
// Runs what is ready on an io_context, on this thread, without waiting.

#include "zorvane/core/asio.h"

namespace zorvane::fuzz {

inline void runReady(asio::io_context& io) {
  io.restart();
  while (io.poll() > 0) {
  }
}

}  // namespace zorvane::fuzz
