#pragma once
// Starting and stopping the network-display receiver program next to this
// one: one child for the network display, one for the Mac's audio alone.
//
// Does: find the receiver next to the running executable, start it with the
// exact options (a start always stops the holder's previous child first, so
// there are never two of a kind), stop it, report its status and the last
// failed start, and end both children when this program exits. A peer's
// announcement (which arrives on the agent's network thread) is handed to
// the launcher's own thread, since a stop inside a start may wait 2 s.
// Every user calls initReceivers() before anything else.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "app/src/ui/receivers/receiver_process_port.h"

namespace zorvane::ui {

// One kind of receiver, process-wide. Every operation holds `mutex` for its
// whole run.
struct ReceiverProcess {
  std::mutex mutex;
  std::string status;     // describes the running child; empty when none
  std::string lastError;  // the last failed start; cleared by a good start
  std::unique_ptr<IReceiverChild> process;
};

// What the pages draw.
struct ReceiverStatus {
  bool executablePresent = false;
  bool running = false;
  std::string status;  // only while running
  std::string lastError;
};

ReceiverProcess& ravOzeradeReceiver();
ReceiverProcess& macAudioReceiver();

void initReceivers();
bool startRavOzeradeReceiver(const std::string& host, int monitor, std::string& error);
bool startMacAudioReceiver(const std::string& host, std::string& error);
void stopRavOzeradeReceiver();
void stopMacAudioReceiver();
ReceiverStatus ravOzeradeReceiverStatus();
ReceiverStatus macAudioReceiverStatus();

// The receiver program's file name on this system ("zv-netdisplay-receiver"
// with the system's executable suffix).
std::string receiverFileName();
// fileName in the folder of the running executable when anything of that
// name is there (a folder too); else empty.
std::filesystem::path findReceiverExecutable(std::string_view fileName);
// The running executable's folder; empty when the system cannot say.
std::filesystem::path executableDirectory();
// Caller holds receiver.mutex. Terminates a held child, waits for it at most
// 2 s and lets it go; clears `status` in every case, keeps `lastError`.
void stopReceiverProcess(ReceiverProcess& receiver);
std::string toDecimalString(std::uint32_t value);

// A peer's announcement of its network display or audio stream, as the
// agent's receiver handlers get them (on its network thread). The work runs
// on the launcher's own thread: enable starts the receiver for `host` unless
// it already runs or the host is empty (a failure is kept in lastError
// only); disable stops a running one. Of announcements of one kind that come
// faster than they are carried out only the newest is, so a peer that keeps
// announcing cannot grow the launcher's queue.
void announceRavOzerade(const std::string& host, bool enable, int monitor);
void announceMacAudio(const std::string& host, bool enable);
// Waits until the launcher's thread has run everything handed to it so far.
void waitForReceiverWork();

namespace testing {
// Looks for the receiver in `folder` instead of the executable's folder
// (empty: the executable's folder again).
void setReceiverFolder(const std::filesystem::path& folder);
// Stops both receivers and forgets their last errors.
void resetReceivers();
// How many announcements the launcher has carried out since the start.
std::uint64_t announcementsCarriedOut();
}  // namespace testing

}  // namespace zorvane::ui
