// The simulated audio endpoints' state file: the strict reader, the
// round trip through the writer that the child uses, and the endpoint port
// and child side over a file.

#include "platform/sim/audio/sim_audio.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace zorvane::platform::sim {
namespace {

// Each malformed document is refused with an error naming its place (the top level, an array index
// or a dotted key path) and the reason. Unknown keys are errors, not skipped. The whole error text
// is compared, so any change to the reader's wording must be matched here.
TEST(SimAudioFile, MalformedFilesAreRefusedWithTheirPlace) {
  const std::pair<const char*, const char*> cases[] = {
      {"[]", "the top level: expected an object"},
      {R"({"endpoint": []})", "the top level: unknown key \"endpoint\""},
      {R"({"endpoints": {}})", "endpoints: expected an array"},
      {R"({"endpoints": [{"output": true}]})", "endpoints[0]: \"id\" is required"},
      {R"({"endpoints": [{"id": "a"}]})", "endpoints[0]: \"output\" is required"},
      {R"({"endpoints": [{"id": "a", "output": 1}]})", "endpoints[0].output: expected true or false"},
      {R"({"endpoints": [{"id": "a", "output": true, "state": "asleep"}]})",
       "endpoints[0].state: unknown state \"asleep\""},
      {R"({"endpoints": [{"id": "a", "output": true}, {"id": "a", "output": false}]})",
       "endpoints[1].id: \"a\" is used twice"},
      {R"({"defaults": {"output": {"console": 5}}})", "defaults.output.console: expected a string"},
      {R"({"defaults": {"output": {"games": "a"}}})", "defaults.output: unknown key \"games\""},
      {R"({"child": {"failing_role": "all"}})", "child.failing_role: unknown role \"all\""},
      {R"({"child": {"crashes": true}})", "child: unknown key \"crashes\""},
      {R"({"enumerator_fails": "yes"})", "enumerator_fails: expected true or false"},
  };
  // parseSimAudio reads the JSON text itself, so no file is needed for these cases.
  for (const auto& [json, error] : cases) {
    const core::Result<SimAudioState> state = parseSimAudio(json);
    ASSERT_FALSE(state) << json;
    EXPECT_EQ(state.error(), error) << json;
  }
  // Text that is not JSON fails before any place can be named. rfind from position 0 checks only
  // that the error starts with "not JSON: "; the rest is not checked.
  const core::Result<SimAudioState> notJson = parseSimAudio("{");
  ASSERT_FALSE(notJson);
  EXPECT_EQ(notJson.error().rfind("not JSON: ", 0), 0u) << notJson.error();
}

// Saving with saveSimAudio and loading with loadSimAudio must give back the same state. The first
// name holds non-ASCII bytes and embedded quotes, so the writer's escaping must survive the round
// trip.
TEST(SimAudioFile, WhatIsSavedReadsBackTheSame) {
  test::TempDir dir;
  SimAudioState state;
  state.endpoints = {{"{out}", std::string("Speakers \xE2\x80\x93 \"front\""), true, "active"},
                     {"{in}", std::nullopt, false, "unplugged"}};
  // In defaults the first index is the direction and the second the role, as the policy test below
  // bears out: [1][0] is the input console default, and communications is role 2.
  state.defaults[0][0] = "{out}";
  state.defaults[1][2] = "{in}";
  // These faults are set away from their defaults so that dropping any of them on save would fail.
  // enumeratorFails and crash keep their defaults and must read back false.
  state.defaultQueryFails = true;
  state.child.failingRole = 1;
  state.child.ignoreSet = true;
  ASSERT_TRUE(saveSimAudio(dir / "audio.json", state).ok());
  const core::Result<SimAudioState> back = loadSimAudio(dir / "audio.json");
  ASSERT_TRUE(back) << back.error();
  ASSERT_EQ(back->endpoints.size(), 2u);
  EXPECT_EQ(back->endpoints[0].name, state.endpoints[0].name);
  EXPECT_FALSE(back->endpoints[1].name) << "a missing name stays missing";
  EXPECT_EQ(back->endpoints[1].state, "unplugged");
  EXPECT_EQ(back->defaults, state.defaults);
  EXPECT_TRUE(back->defaultQueryFails);
  EXPECT_FALSE(back->enumeratorFails);
  EXPECT_EQ(back->child.failingRole, 1);
  EXPECT_TRUE(back->child.ignoreSet);
  EXPECT_FALSE(back->child.crash);
}

TEST(SimAudioFile, ASessionSeesActiveEndpointsAndOnlyAnActiveDefault) {
  test::TempDir dir;
  test::writeText(dir / "audio.json", R"({
    "endpoints": [
      {"id": "{a}", "name": "A", "output": true},
      {"id": "{b}", "output": true, "state": "disabled"},
      {"id": "{c}", "name": "C", "output": false}],
    "defaults": {"output": {"console": "{b}", "multimedia": "{a}"}, "input": {"console": "{c}"}}})");
  auto endpoints = makeSimAudioEndpoints(dir / "audio.json");
  auto session = endpoints->open();
  ASSERT_TRUE(session) << session.error();
  // {a} has no state and counts as active; {b} is disabled and left out; {c} is an input, so only
  // one output is listed.
  const auto outputs = (*session)->activeEndpoints(true);
  ASSERT_TRUE(outputs);
  ASSERT_EQ(outputs->size(), 1u);
  EXPECT_EQ((*outputs)[0].id, "{a}");
  // The console default of the outputs is disabled, so there is none; the
  // multimedia default is never reported.
  EXPECT_EQ(*(*session)->defaultEndpoint(true), std::nullopt);
  // The input console default {c} is active, so it is reported.
  EXPECT_EQ(*(*session)->defaultEndpoint(false), std::optional<std::string>("{c}"));
  // findEndpoint also finds an inactive endpoint and reports it as not active; an unknown id gives
  // an empty result.
  EXPECT_FALSE((*session)->findEndpoint("{b}")->active);
  EXPECT_FALSE((*session)->findEndpoint("{c}")->output);
  EXPECT_FALSE((*session)->findEndpoint("{zz}"));
}

// An empty path means no file: the session opens with no endpoints, and the child system makes no
// policy. A file that is there but malformed makes open fail instead, and the error is prefixed
// with the file's name.
TEST(SimAudioFile, NoFileMeansNoEndpointsAndNoPolicy) {
  auto endpoints = makeSimAudioEndpoints({});
  auto session = endpoints->open();
  ASSERT_TRUE(session);
  EXPECT_TRUE((*session)->activeEndpoints(true)->empty());
  EXPECT_TRUE((*session)->activeEndpoints(false)->empty());
  EXPECT_FALSE(makeSimAudioChildSystem({})->createPolicy());

  test::TempDir dir;
  test::writeText(dir / "audio.json", "{\"endpoints\": 3}");
  const auto broken = makeSimAudioEndpoints(dir / "audio.json")->open();
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().find("audio.json: endpoints: expected an array"), std::string::npos) << broken.error();
}

// The policy writes each default back into the same file, so reloading it shows which roles were
// set. failing_role "communications" makes only that role fail and stay empty. {x}, not present,
// is refused like an unknown id.
TEST(SimAudioFile, ThePolicySetsEachRoleOfTheEndpointsOwnDirection) {
  test::TempDir dir;
  test::writeText(dir / "audio.json", R"({
    "endpoints": [{"id": "{a}", "output": true}, {"id": "{c}", "output": false},
                  {"id": "{x}", "output": true, "state": "not_present"}],
    "child": {"failing_role": "communications"}})");
  auto child = makeSimAudioChildSystem(dir / "audio.json");
  auto policy = child->createPolicy();
  ASSERT_TRUE(policy);
  using core::audio::AudioRole;
  EXPECT_TRUE(policy->setDefaultEndpoint("{c}", AudioRole::console));
  EXPECT_TRUE(policy->setDefaultEndpoint("{c}", AudioRole::multimedia));
  EXPECT_FALSE(policy->setDefaultEndpoint("{c}", AudioRole::communications));
  EXPECT_FALSE(policy->setDefaultEndpoint("{x}", AudioRole::console)) << "not present";
  EXPECT_FALSE(policy->setDefaultEndpoint("{nope}", AudioRole::console));
  const auto state = loadSimAudio(dir / "audio.json");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->defaults[1][0], "{c}");
  EXPECT_EQ(state->defaults[1][1], "{c}");
  EXPECT_EQ(state->defaults[1][2], std::nullopt);
  EXPECT_EQ(state->defaults[0][0], std::nullopt) << "an input endpoint never becomes an output default";
  EXPECT_EQ(state->child.failingRole, 2) << "the faults survive the rewrite";
  // probeFormat succeeds for an endpoint the file lists and fails for an unknown id.
  EXPECT_TRUE(policy->probeFormat("{a}"));
  EXPECT_FALSE(policy->probeFormat("{nope}"));
}

}  // namespace
}  // namespace zorvane::platform::sim
