/*
 * Reads and writes a JSON state file of simulated audio endpoints and serves it through the audio
 * port's interfaces. parseSimAudio checks the text strictly, key by key, and loadSimAudio and
 * saveSimAudio wrap it with reading the file and rewriting it whole. SimEndpoints reads the file
 * afresh at each open and gives a SimSession that snapshot, so every query of one session sees the
 * same state. SimChildSystem makes a SimPolicy from the file's child faults; the policy rereads
 * the file on each call and writes a new default back. The path comes from the variable named by
 * kSimAudioVariable, and an empty path means no endpoints and no policy.
 */
#if defined(_WIN32)
#error "platform/sim is compiled for Linux only"
#endif

#include "platform/sim/audio/sim_audio.h"

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "zorvane/core/file_io.h"
#include "zorvane/core/json.h"

namespace zorvane::platform::sim {
namespace {

using core::fail;
using core::Result;

// A role's index here is its index in defaults and in toJson. setDefaultEndpoint uses
// static_cast<int>(AudioRole) as the same index, so this order must follow the AudioRole values.
constexpr const char* kRoleNames[3] = {"console", "multimedia", "communications"};
// The only states the parser accepts. Listings, default queries and set-default treat only
// "active" as present; the other three differ in name only.
constexpr const char* kStates[4] = {"active", "disabled", "not_present", "unplugged"};

// Nothing a state file says keeps a child alive longer than this, so a test
// that fails half-way leaves no process behind for long.
constexpr auto kLongestHang = std::chrono::seconds(60);

// Returns the boolean, or an error naming where when the value has any other kind. An integer 1 is
// refused, not read as true.
Result<bool> boolAt(const json::Value& v, const std::string& where) {
  if (v.kind() != json::ValueKind::Bool) return fail(where + ": expected true or false");
  return v.boolValue();
}

Result<std::string> stringAt(const json::Value& v, const std::string& where) {
  if (v.kind() != json::ValueKind::String) return fail(where + ": expected a string");
  return v.stringValue();
}

// Maps a role name to its index 0 to 2 in kRoleNames. For example "multimedia" gives 1; any other
// string, including "Console" with a capital, is an error naming where.
Result<int> roleAt(const json::Value& v, const std::string& where) {
  Result<std::string> name = stringAt(v, where);
  if (!name) return fail(name.error());
  for (int role = 0; role < 3; ++role) {
    if (*name == kRoleNames[role]) return role;
  }
  return fail(where + ": unknown role \"" + *name + "\"");
}

// Fails when object is not a JSON object or holds a key outside known, naming the first such key
// met. Keys in known need not be present; each caller checks required keys itself.
core::Status refuseUnknownKeys(const json::Value& object, const std::string& where,
                               std::initializer_list<std::string_view> known) {
  if (object.kind() != json::ValueKind::Object) return fail(where + ": expected an object");
  for (const auto& [key, value] : object.asObject()) {
    bool ok = false;
    for (const std::string_view k : known) ok = ok || key == k;
    if (!ok) return fail(where + ": unknown key \"" + key + "\"");
  }
  return {};
}

// Joins a place for error messages: place("", "id") is "id", and place("defaults.output",
// "console") is "defaults.output.console".
std::string place(const std::string& where, const std::string& key) {
  return where.empty() ? key : where + "." + key;
}

// id and output are required; name and state are optional. A missing state leaves out.state as it
// was, which for a fresh SimAudioEndpoint is "active". On failure out may be partly filled, so the
// caller drops it.
core::Status parseEndpoint(const json::Value& v, const std::string& where, SimAudioEndpoint& out) {
  if (core::Status s = refuseUnknownKeys(v, where, {"id", "name", "output", "state"}); !s) return s;
  const json::Value* id = v.find("id");
  if (!id) return fail(where + ": \"id\" is required");
  Result<std::string> idText = stringAt(*id, where + ".id");
  if (!idText) return fail(idText.error());
  out.id = *idText;
  const json::Value* output = v.find("output");
  if (!output) return fail(where + ": \"output\" is required");
  Result<bool> isOutput = boolAt(*output, where + ".output");
  if (!isOutput) return fail(isOutput.error());
  out.output = *isOutput;
  if (const json::Value* name = v.find("name")) {
    Result<std::string> text = stringAt(*name, where + ".name");
    if (!text) return fail(text.error());
    out.name = *text;
  }
  if (const json::Value* state = v.find("state")) {
    Result<std::string> text = stringAt(*state, where + ".state");
    if (!text) return fail(text.error());
    bool known = false;
    for (const char* s : kStates) known = known || *text == s;
    if (!known) return fail(where + ".state: unknown state \"" + *text + "\"");
    out.state = *text;
  }
  return {};
}

// A key that is absent leaves its field as the caller passed it, so a fresh SimAudioChildFaults
// supplies the defaults.
core::Status parseChild(const json::Value& v, SimAudioChildFaults& out) {
  if (core::Status s = refuseUnknownKeys(
          v, "child", {"crash", "hang", "policy_fails", "failing_role", "ignore_set", "format_fails", "delay_ms"});
      !s) {
    return s;
  }
  // One pass reads the five boolean faults. Each error names its place as child.<key>, for example
  // "child.hang: expected true or false".
  for (const auto& [key, flag] : std::initializer_list<std::pair<const char*, bool*>>{
           {"crash", &out.crash},
           {"hang", &out.hang},
           {"policy_fails", &out.policyFails},
           {"ignore_set", &out.ignoreSet},
           {"format_fails", &out.formatFails}}) {
    if (const json::Value* value = v.find(key)) {
      Result<bool> b = boolAt(*value, std::string("child.") + key);
      if (!b) return fail(b.error());
      *flag = *b;
    }
  }
  if (const json::Value* role = v.find("failing_role")) {
    Result<int> r = roleAt(*role, "child.failing_role");
    if (!r) return fail(r.error());
    out.failingRole = *r;
  }
  if (const json::Value* delay = v.find("delay_ms")) {
    // Any kind but an integer, or a value outside 0 to 60000 inclusive (such as -1 or 60001), is
    // refused with one message.
    if (delay->kind() != json::ValueKind::Int || delay->intValue() < 0 || delay->intValue() > 60000) {
      return fail("child.delay_ms: expected an integer from 0 to 60000");
    }
    out.delayMs = delay->intValue();
  }
  return {};
}

// Builds the form parseSimAudio reads. Missing names, missing default ids, false flags and a zero
// delay are left out, so parsing the result gives back the same fields. endpoints, defaults with
// both directions, and child are always written, even when empty.
json::Value toJson(const SimAudioState& state) {
  json::Value root = json::Value::object();
  json::Value endpoints = json::Value::array();
  for (const SimAudioEndpoint& e : state.endpoints) {
    json::Value entry = json::Value::object();
    entry.set("id", e.id);
    if (e.name) entry.set("name", *e.name);
    entry.set("output", e.output);
    entry.set("state", e.state);
    endpoints.append(std::move(entry));
  }
  root.set("endpoints", std::move(endpoints));
  json::Value defaults = json::Value::object();
  // Direction 0 is output and 1 is input, the same index as defaults[output ? 0 : 1].
  for (int direction = 0; direction < 2; ++direction) {
    json::Value roles = json::Value::object();
    for (int role = 0; role < 3; ++role) {
      if (const auto& id = state.defaults[direction][role]) roles.set(kRoleNames[role], *id);
    }
    defaults.set(direction == 0 ? "output" : "input", std::move(roles));
  }
  root.set("defaults", std::move(defaults));
  if (state.enumeratorFails) root.set("enumerator_fails", true);
  if (state.defaultQueryFails) root.set("default_query_fails", true);
  json::Value child = json::Value::object();
  const SimAudioChildFaults& f = state.child;
  if (f.crash) child.set("crash", true);
  if (f.hang) child.set("hang", true);
  if (f.policyFails) child.set("policy_fails", true);
  if (f.failingRole) child.set("failing_role", kRoleNames[*f.failingRole]);
  if (f.ignoreSet) child.set("ignore_set", true);
  if (f.formatFails) child.set("format_fails", true);
  if (f.delayMs != 0) child.set("delay_ms", f.delayMs);
  root.set("child", std::move(child));
  return root;
}

// Exact, case-sensitive match on id. The pointer points into state.endpoints and is valid only
// while that vector is unchanged.
const SimAudioEndpoint* findById(const SimAudioState& state, const std::string& id) {
  for (const SimAudioEndpoint& e : state.endpoints) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

// One snapshot of the file per operation, as the system's enumerator would
// give one consistent view.
class SimSession final : public core::audio::IEndpointSession {
 public:
  explicit SimSession(SimAudioState state) : state_(std::move(state)) {}

  // Lists only endpoints of the asked direction whose state is "active", in file order. An
  // endpoint without a name gets an empty string.
  Result<std::vector<core::audio::Endpoint>> activeEndpoints(bool output) override {
    std::vector<core::audio::Endpoint> out;
    for (const SimAudioEndpoint& e : state_.endpoints) {
      if (e.output == output && e.state == "active") out.push_back({e.id, e.name.value_or("")});
    }
    return out;
  }

  // Reads only the console role (index 0) of the direction. A stored id that is unknown, not
  // active, or of the other direction reads as no default rather than as an error; only
  // defaultQueryFails makes the call fail.
  Result<std::optional<std::string>> defaultEndpoint(bool output) override {
    if (state_.defaultQueryFails) return fail("the default endpoint cannot be read (simulated fault)");
    const std::optional<std::string>& id = state_.defaults[output ? 0 : 1][0];
    // The system reports only an active endpoint as the default.
    if (!id) return std::optional<std::string>();
    const SimAudioEndpoint* e = findById(state_, *id);
    if (!e || e->state != "active" || e->output != output) return std::optional<std::string>();
    return id;
  }

  // Finds an endpoint in the file whatever its state. The facts given are whether it is active and
  // whether it is an output.
  std::optional<core::audio::EndpointFacts> findEndpoint(const std::string& id) override {
    const SimAudioEndpoint* e = findById(state_, id);
    if (!e) return std::nullopt;
    return core::audio::EndpointFacts{e->state == "active", e->output};
  }

 private:
  // The snapshot taken at open never changes, even when the child rewrites the file meanwhile.
  const SimAudioState state_;
};

class SimEndpoints final : public core::audio::IAudioEndpoints {
 public:
  // An empty path stands for having no state file.
  explicit SimEndpoints(std::filesystem::path path) : path_(std::move(path)) {}

  // The file is read at every open. A load error is printed and returned. A success passes an
  // empty string, which clears the remembered error, so the same error printed again later is
  // shown again.
  Result<std::unique_ptr<core::audio::IEndpointSession>> open() override {
    // Without a state file there are no endpoints (and so nothing to change).
    SimAudioState state;
    if (!path_.empty()) {
      Result<SimAudioState> loaded = loadSimAudio(path_);
      tellOnStandardError(loaded ? std::string() : loaded.error());
      if (!loaded) return fail(loaded.error());
      state = std::move(*loaded);
    }
    // Checked after loading, so an unreadable or malformed file reports its own error ahead of the
    // simulated enumerator fault.
    if (state.enumeratorFails) return fail("the device enumerator cannot be created (simulated fault)");
    return std::unique_ptr<core::audio::IEndpointSession>(std::make_unique<SimSession>(std::move(state)));
  }

  std::string backendName() override { return "simulated-endpoints"; }

 private:
  // A file that cannot be read is said where a person running the program
  // by hand sees it (the audio manager logs it): once while the same error
  // lasts, as the file is read at every listing.
  void tellOnStandardError(const std::string& error) {
    // lastError_ is read and written only under this lock.
    std::lock_guard lock(mutex_);
    if (error == lastError_) return;
    lastError_ = error;
    if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
  }

  const std::filesystem::path path_;
  std::mutex mutex_;
  std::string lastError_;
};

[[noreturn]] void crashLikeTheInterface() {
  // A real fault signal, not a clean exit: the parent must see a crash. The
  // default action is restored first, since a sanitizer's handler would turn
  // the signal into an ordinary exit code.
  ::signal(SIGSEGV, SIG_DFL);
  ::raise(SIGSEGV);
  // Reached only if raise returns, so the function keeps its noreturn promise in every case.
  std::abort();
}

class SimPolicy final : public core::audio::IAudioPolicy {
 public:
  // faults_ is taken once, at creation: later edits to the file's child section do not reach an
  // existing policy, while endpoints and defaults are reread at every call.
  SimPolicy(std::filesystem::path path, SimAudioChildFaults faults) : path_(std::move(path)), faults_(faults) {}

  // crash is checked before formatFails. Otherwise the answer is true only when the file loads and
  // lists the id, whatever its state or direction.
  bool probeFormat(const std::string& endpointId) override {
    if (faults_.crash) crashLikeTheInterface();
    if (faults_.formatFails) return false;
    const Result<SimAudioState> state = loadSimAudio(path_);
    return state && findById(*state, endpointId) != nullptr;
  }

  // Faults apply in this order: crash, then hang for kLongestHang (after which the call carries on
  // as usual), then the one-time delay, then failingRole. Only after these is the file reread.
  bool setDefaultEndpoint(const std::string& endpointId, core::audio::AudioRole role) override {
    if (faults_.crash) crashLikeTheInterface();
    if (faults_.hang) std::this_thread::sleep_for(kLongestHang);
    // delayed_ limits the wait to the first call on this policy object. For example, with delay_ms
    // 500 and three roles set, the first call waits 500 ms and the other two go on at once.
    if (faults_.delayMs > 0 && !delayed_) {
      delayed_ = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(faults_.delayMs));
    }
    const int r = static_cast<int>(role);
    // failingRole is empty when unset, and an empty optional never equals an int, so only a role
    // that is set and equal to r fails.
    if (faults_.failingRole == r) return false;
    Result<SimAudioState> state = loadSimAudio(path_);
    if (!state) return false;
    const SimAudioEndpoint* e = findById(*state, endpointId);
    if (!e || e->state != "active") return false;
    // ignoreSet answers true only for a known active endpoint, and writes nothing.
    if (faults_.ignoreSet) return true;
    // The default goes under the endpoint's own direction, so an input id sets an input default
    // whatever the caller meant. The result is whether the rewrite of the whole file succeeded.
    state->defaults[e->output ? 0 : 1][r] = endpointId;
    return saveSimAudio(path_, *state).ok();
  }

 private:
  const std::filesystem::path path_;
  const SimAudioChildFaults faults_;
  bool delayed_ = false;
};

class SimChildSystem final : public core::audio::IAudioChildSystem {
 public:
  explicit SimChildSystem(std::filesystem::path path) : path_(std::move(path)) {}

  // Returns no policy when there is no path, when the file does not load, or when policy_fails is
  // set. The policy keeps the child faults read here.
  std::unique_ptr<core::audio::IAudioPolicy> createPolicy() override {
    if (path_.empty()) return nullptr;
    const Result<SimAudioState> state = loadSimAudio(path_);
    if (!state || state->child.policyFails) return nullptr;
    return std::make_unique<SimPolicy>(path_, state->child);
  }

  // Goes through a fresh SimEndpoints, so SimSession's rules apply: only an active output console
  // default is returned, and any failure, including an enumerator or default-query fault, becomes
  // nothing.
  std::optional<std::string> defaultOutputEndpoint() override {
    const Result<std::unique_ptr<core::audio::IEndpointSession>> session = SimEndpoints(path_).open();
    if (!session) return std::nullopt;
    const Result<std::optional<std::string>> id = (*session)->defaultEndpoint(true);
    return id ? *id : std::nullopt;
  }

 private:
  const std::filesystem::path path_;
};

// An unset variable and an empty one both give an empty path.
std::filesystem::path pathFromEnvironment() {
  const char* path = std::getenv(kSimAudioVariable);
  return path && *path ? std::filesystem::path(path) : std::filesystem::path();
}

}  // namespace

// Fields missing from the text keep SimAudioState's defaults. Default ids are not checked against
// the endpoints, so a file may name an unknown id, which SimSession then reads as no default.
Result<SimAudioState> parseSimAudio(std::string_view text) {
  json::ParseError error;
  const std::optional<json::Value> root = json::parse(text, &error);
  if (!root) return fail("not JSON: " + error.message);
  if (core::Status s = refuseUnknownKeys(*root, "the top level",
                                         {"endpoints", "defaults", "enumerator_fails", "default_query_fails", "child"});
      !s) {
    return fail(s.error());
  }
  SimAudioState state;
  if (const json::Value* endpoints = root->find("endpoints")) {
    if (endpoints->kind() != json::ValueKind::Array) return fail("endpoints: expected an array");
    for (std::size_t i = 0; i < endpoints->asArray().size(); ++i) {
      const std::string where = "endpoints[" + std::to_string(i) + "]";
      SimAudioEndpoint e;
      if (core::Status s = parseEndpoint(endpoints->asArray()[i], where, e); !s) return fail(s.error());
      // Each id is checked against the endpoints read so far; for example two entries with id "a"
      // fail at endpoints[1].id.
      if (findById(state, e.id)) return fail(where + ".id: \"" + e.id + "\" is used twice");
      state.endpoints.push_back(std::move(e));
    }
  }
  if (const json::Value* defaults = root->find("defaults")) {
    if (core::Status s = refuseUnknownKeys(*defaults, "defaults", {"output", "input"}); !s) return fail(s.error());
    for (int direction = 0; direction < 2; ++direction) {
      const std::string where = std::string("defaults.") + (direction == 0 ? "output" : "input");
      const json::Value* roles = defaults->find(direction == 0 ? "output" : "input");
      // A missing direction leaves its three roles empty.
      if (!roles) continue;
      if (core::Status s = refuseUnknownKeys(*roles, where, {"console", "multimedia", "communications"}); !s) {
        return fail(s.error());
      }
      for (int role = 0; role < 3; ++role) {
        if (const json::Value* id = roles->find(kRoleNames[role])) {
          Result<std::string> roleId = stringAt(*id, place(where, kRoleNames[role]));
          if (!roleId) return fail(roleId.error());
          state.defaults[direction][role] = *roleId;
        }
      }
    }
  }
  for (const auto& [key, flag] : std::initializer_list<std::pair<const char*, bool*>>{
           {"enumerator_fails", &state.enumeratorFails}, {"default_query_fails", &state.defaultQueryFails}}) {
    if (const json::Value* value = root->find(key)) {
      Result<bool> b = boolAt(*value, key);
      if (!b) return fail(b.error());
      *flag = *b;
    }
  }
  if (const json::Value* child = root->find("child")) {
    if (core::Status s = parseChild(*child, state.child); !s) return fail(s.error());
  }
  return state;
}

// Both read and parse errors are prefixed with the path, so every failure names the file.
Result<SimAudioState> loadSimAudio(const std::filesystem::path& path) {
  const Result<std::string> text = core::readFile(path);
  if (!text) return fail("Simulated audio: " + core::pathToUtf8(path) + ": " + text.error());
  Result<SimAudioState> state = parseSimAudio(*text);
  if (!state) return fail("Simulated audio: " + core::pathToUtf8(path) + ": " + state.error());
  return state;
}

// Replaces the whole file with toJson(state), so fields equal to their defaults are dropped from
// the text.
core::Status saveSimAudio(const std::filesystem::path& path, const SimAudioState& state) {
  return core::writeFileAtomic(path, toJson(state).dump(true), false);
}

std::unique_ptr<core::audio::IAudioEndpoints> makeSimAudioEndpoints(std::filesystem::path path) {
  return std::make_unique<SimEndpoints>(std::move(path));
}

std::unique_ptr<core::audio::IAudioChildSystem> makeSimAudioChildSystem(std::filesystem::path path) {
  return std::make_unique<SimChildSystem>(std::move(path));
}

}  // namespace zorvane::platform::sim

namespace zorvane::core::audio {

// The variable is read at each call, so a later factory call picks up a change to it.
std::unique_ptr<IAudioEndpoints> makeAudioEndpoints() {
  return platform::sim::makeSimAudioEndpoints(platform::sim::pathFromEnvironment());
}

std::unique_ptr<IAudioChildSystem> makeAudioChildSystem() {
  return platform::sim::makeSimAudioChildSystem(platform::sim::pathFromEnvironment());
}

}  // namespace zorvane::core::audio
