#pragma once
// Agent snapshots for the window's tests, read from JSON fixture files
// (tests/app/ui/fixtures/*.json; the format is in docs/ui-fixtures.md).
// Every key is checked: an unknown key or a value of the wrong kind is
// refused with the key's path, so a typo in a fixture fails loudly instead
// of leaving a default in place.
//
//   FakeAgent agent;
//   agent.state = loadSnapshotFixture("paired_offline");

#include <filesystem>
#include <string>
#include <string_view>

#include "zorvane/core/agent_snapshot.h"
#include "zorvane/core/result.h"

namespace zorvane::test {

// The snapshot the JSON text describes, or the first problem found.
core::Result<core::AgentSnapshot> parseSnapshotFixture(std::string_view text);
// The same for a file; errors name the file.
core::Result<core::AgentSnapshot> readSnapshotFixture(const std::filesystem::path& path);

// tests/app/ui/fixtures/<name>.json.
std::filesystem::path uiFixturePath(const std::string& name);
// The named fixture's snapshot; a fixture that does not read fails the
// calling test (ADD_FAILURE) and gives an empty snapshot.
core::AgentSnapshot loadSnapshotFixture(const std::string& name);

}  // namespace zorvane::test
