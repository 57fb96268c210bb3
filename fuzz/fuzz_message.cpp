// Decodes arbitrary bytes as a peer message. Whatever decodes must re-encode
// to exactly the same bytes (the wire form has one spelling per message) and
// decode again to an equal message; the accessors must cope with every field.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "zorvane/core/message.h"

using zorvane::core::Message;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  auto m = Message::decode(input);
  if (!m) return 0;

  const std::vector<uint8_t> wire = m->encode();
  if (wire.size() != size || !std::equal(wire.begin(), wire.end(), input.begin())) std::abort();
  auto again = Message::decode(wire);
  if (!again || *again != *m) std::abort();

  for (const auto& f : m->fields) {
    const auto* first = m->findField(f.tag);
    if (first == nullptr || m->getBytes(f.tag) != &first->value) std::abort();
    auto u = m->getU64(f.tag);
    if (u.has_value() != (first->value.size() == 8)) std::abort();
    if (m->getBool(f.tag).has_value() != u.has_value()) std::abort();
    auto s = m->getString(f.tag);
    if (!s || s->size() != first->value.size()) std::abort();
  }

  // Setting each tag to the value it already reads changes nothing.
  Message copy = *m;
  for (const auto& f : m->fields) copy.setBytes(f.tag, *copy.getBytes(f.tag));
  if (copy != *m) std::abort();
  return 0;
}
