// The DDC worker's side of its line protocol: whatever arrives on its
// standard input goes through the worker's real request loop against two
// monitors in memory. The worker must answer every line it reads with exactly
// one well-formed reply line (and stop after QUIT), change a register only
// for a WRITE naming a known monitor, and never crash or read past a line.
//
// The input is the byte stream as it stands, except that an input starting
// with the bytes 0xFF 0xFF and a byte c starts with 262142 + c % 4 letters
// 'A' instead: lines of one byte under, at and just over the protocol's limit
// (262144 bytes); longer ones are cut and read on as further lines. (Only
// these few, at the start, so most inputs stay quick to run.)

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "display/src/ddc_worker/line_protocol.h"
#include "display/src/ddc_worker/worker_loop.h"
#include "tests/support/display/fake_monitor_backend.h"
#include "tests/support/process/bytes_input.h"

using namespace zorvane;
using namespace zorvane::core;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

constexpr const char* kA = "aaaaaaaaaaaaaaaa";
constexpr const char* kB = "0123456789abcdef";

// Lines at the limit are long: the buffers that hold them are kept from one
// input to the next rather than made anew (a fresh allocation of that size
// costs more than the rest of the input's run).
const std::string& expand(const uint8_t* data, std::size_t size) {
  static std::string bytes;
  if (size >= 3 && data[0] == 0xFF && data[1] == 0xFF) {
    bytes.assign(ddc_ipc::kMaxLineLength - 2 + data[2] % 4, 'A');
    bytes.append(reinterpret_cast<const char*>(data) + 3, size - 3);
  } else {
    bytes.assign(reinterpret_cast<const char*>(data), size);
  }
  return bytes;
}

// How many replies the worker owes, by the rules of the process port's line
// reader: one per line it reads, up to and including a QUIT.
std::size_t repliesOwed(const std::string& bytes) {
  static std::string line;
  std::size_t owed = 0;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t feed = std::min(bytes.find('\n', at), bytes.size());
    line.clear();
    std::size_t i = at;
    // Runs without carriage returns at a time.
    while (i < feed && line.size() < ddc_ipc::kMaxLineLength) {
      if (bytes[i] == '\r') {
        ++i;
        continue;
      }
      const std::size_t cr = std::string_view(bytes).substr(i, feed - i).find('\r');
      const std::size_t run = std::min(cr == std::string_view::npos ? feed - i : cr,
                                       ddc_ipc::kMaxLineLength - line.size());
      line.append(bytes, i, run);
      i += run;
    }
    // Only carriage returns before the end of input: no line at all.
    if (feed == bytes.size() && line.empty()) break;
    if (line.size() == ddc_ipc::kMaxLineLength) {
      at = i;  // cut: the rest reads as the next line
    } else {
      at = feed + 1;
    }
    ++owed;
    if (ddc_ipc::parseRequest(line).command == "QUIT") break;
  }
  return owed;
}

class OutputBytes final : public process::IByteOutput {
 public:
  std::ptrdiff_t write(const char* buffer, std::size_t size) override {
    text.append(buffer, size);
    return static_cast<std::ptrdiff_t>(size);
  }
  std::string text;
};

bool isHex(std::string_view s) {
  for (const char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return s.size() % 2 == 0;
}

bool isSignedNumber(std::string_view s) {
  if (!s.empty() && s.front() == '-') s.remove_prefix(1);
  if (s.empty()) return false;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::vector<std::string_view> split(std::string_view line) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= line.size(); ++i) {
    if (i == line.size() || line[i] == ' ') {
      parts.push_back(line.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// One reply line as the worker writes them (line_protocol.h).
void checkReply(std::string_view reply) {
  const std::vector<std::string_view> parts = split(reply);
  if (parts[0] == "OK") {
    check(parts.size() <= 4);
    for (std::size_t i = 1; i < parts.size(); ++i) check(isHex(parts[i]) || isSignedNumber(parts[i]));
    return;
  }
  check(parts[0] == "ERR" && parts.size() == 4);
  check(isSignedNumber(parts[1]) && isSignedNumber(parts[2]) && isHex(parts[3]));
  // What the application reads back is a failure, never a success.
  check(ddc_ipc::parseErrorReply(reply).code != display::OperationStatus::ok);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  test::FakeMonitorBackend backend;
  backend.addMonitor(kA, "(prot(monitor)vcp(10 60(0F 11)))");
  backend.addMonitor(kB, "");
  backend.setRegister(kA, 0x60, 15);
  backend.setRegister(kB, 0x10, 50);

  const std::string& bytes = expand(data, size);
  test::BytesInput input(bytes);
  OutputBytes output;
  check(ddc_ipc::serveDdcRequests(input, output, backend) == 0);

  const std::size_t expected = repliesOwed(bytes);
  std::vector<std::string_view> replies;
  std::string_view rest = output.text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    check(end != std::string_view::npos);  // every reply ends its line
    replies.push_back(rest.substr(0, end));
    rest.remove_prefix(end + 1);
  }
  check(replies.size() == expected);
  for (const std::string_view reply : replies) checkReply(reply);

  // Registers change only through a WRITE to a known monitor.
  for (const std::string& entry : backend.journal()) {
    if (entry.rfind("write ", 0) == 0) {
      check(entry.compare(6, 16, kA) == 0 || entry.compare(6, 16, kB) == 0);
    }
  }
  return 0;
}
