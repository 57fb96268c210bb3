/*
 * Reads a simulated monitor's state file and a simulated audio file as JSON and pulls one value
 * out of each: the input the monitor shows and the audio console default. Each function parses the
 * whole file and walks down its members with find. When the text does not parse or a member is
 * missing, the result is nothing or an empty string.
 */
#include "tests/support/system/device_files.h"

#include <chrono>
#include <ctime>

#include "tests/support/temp_dir.h"
#include "zorvane/core/json.h"

namespace zorvane::test {

std::optional<int> monitorInputInState(const std::filesystem::path& stateFile, const std::string& key) {
  json::ParseError error;
  const std::optional<json::Value> state = json::parse(readText(stateFile), &error);
  const json::Value* monitor = state ? state->find("monitors") : nullptr;
  monitor = monitor != nullptr ? monitor->find(key) : nullptr;
  if (monitor == nullptr) return std::nullopt;
  std::optional<int> input;
  // The VCP code 0x60 is stored under the decimal key "96". Its current value is the input until a
  // pending write takes over.
  if (const json::Value* vcp = monitor->find("vcp"); vcp != nullptr && vcp->find("96") != nullptr) {
    if (const json::Value* current = vcp->find("96")->find("current")) input = static_cast<int>(current->intValue());
  }
  // The journal's clock (CLOCK_MONOTONIC in ms) dates a pending input.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const int64_t nowMs = static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
  if (const json::Value* pending = monitor->find("pending_input"); pending != nullptr && pending->find("value")) {
    const json::Value* due = pending->find("due_ms");
    // A pending input with no due_ms, or one that is due at or before now, replaces current. With
    // due_ms 5000 and nowMs 4990, current stays.
    if (due == nullptr || due->intValue() <= nowMs) input = static_cast<int>(pending->find("value")->intValue());
  }
  // Only the low byte is kept, so 0x0111 becomes 0x11 (kInputHdmi1).
  if (input) *input &= 0xFF;
  return input;
}

std::string defaultAudioOutput(const std::filesystem::path& audioFile) {
  json::ParseError error;
  const std::optional<json::Value> audio = json::parse(readText(audioFile), &error);
  const json::Value* v = audio ? audio->find("defaults") : nullptr;
  v = v ? v->find("output") : nullptr;
  v = v ? v->find("console") : nullptr;
  return v ? v->asString("") : "";
}

}  // namespace zorvane::test
