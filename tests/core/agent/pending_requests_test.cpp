// Request and response by message id: fresh ids, replies matched by id and
// by the peer that was asked, and time-outs that leave nothing behind.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core/src/agent/pending_requests.h"
#include "tests/support/wait_for.h"

namespace zorvane::core {
namespace {

using namespace std::chrono_literals;

// A peer on a thread of its own that answers what it is sent, later.
class SlowPeer {
 public:
  explicit SlowPeer(PendingRequests& pending) : pending_(pending), thread_([this] { run(); }) {}
  ~SlowPeer() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  void receive(const std::string& peerId, Message m) {
    {
      std::lock_guard lock(mutex_);
      inbox_.emplace_back(peerId, std::move(m));
    }
    wake_.notify_all();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || !inbox_.empty(); });
      if (stop_) return;
      // Lets a few more requests arrive, then answers the newest first.
      lock.unlock();
      std::this_thread::sleep_for(5ms);
      lock.lock();
      while (!inbox_.empty()) {
        auto [peer, request] = std::move(inbox_.back());
        inbox_.pop_back();
        Message reply(MsgType::ReadInputResp, request.id);
        reply.setU64(61, *request.getU64(51));  // echoes the asker's marker
        lock.unlock();
        pending_.resolve(peer, reply);
        lock.lock();
      }
    }
  }

  PendingRequests& pending_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::pair<std::string, Message>> inbox_;
  bool stop_ = false;
  std::thread thread_;
};

TEST(PendingRequestsThreads, ConcurrentRequestsGetDistinctIdsAndOnlyTheirOwnReply) {
  PendingRequests pending;
  SlowPeer peer(pending);
  std::mutex mutex;
  std::set<uint32_t> ids;
  std::vector<std::thread> askers;
  std::vector<std::optional<Message>> replies(8);
  for (int i = 0; i < 8; ++i) {
    askers.emplace_back([&, i] {
      Message request(MsgType::ReadInputReq);
      request.setU64(51, static_cast<uint64_t>(i));
      replies[i] = pending.requestReply(
          [&](const std::string& to, Message m) {
            {
              std::lock_guard lock(mutex);
              ids.insert(m.id);
            }
            peer.receive(to, std::move(m));
          },
          "peer-b", std::move(request), 20000);
    });
  }
  for (std::thread& t : askers) t.join();
  EXPECT_EQ(ids.size(), 8u);
  EXPECT_EQ(ids.count(0), 0u);
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(replies[i].has_value()) << i;
    EXPECT_EQ(replies[i]->getU64(61), static_cast<uint64_t>(i));
  }
  EXPECT_EQ(pending.waiting(), 0u);
}

TEST(PendingRequestsThreads, OnlyThePeerAskedCanAnswer) {
  PendingRequests pending;
  uint32_t id = 0;
  std::thread asker;
  std::optional<Message> reply;
  std::atomic<bool> sent{false};
  asker = std::thread([&] {
    reply = pending.requestReply(
        [&](const std::string&, Message m) {
          id = m.id;
          sent = true;
        },
        "peer-b", Message(MsgType::CommitMonitor), 20000);
  });
  ASSERT_TRUE(test::waitFor([&] { return sent.load(); }, test::kOutcomeWait));
  // Another paired peer that guesses the id resolves nothing; the request
  // goes on waiting.
  Message forged(MsgType::Committed, id);
  forged.setU64(22, 1);
  EXPECT_FALSE(pending.resolve("peer-c", forged));
  EXPECT_EQ(pending.waiting(), 1u);
  // Any reply type with the id resolves it, from the right peer.
  Message answer(MsgType::ReadInputResp, id);
  answer.setU64(22, 0);
  EXPECT_TRUE(pending.resolve("peer-b", answer));
  asker.join();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->type, MsgType::ReadInputResp);
  EXPECT_EQ(reply->getU64(22), 0u);
  EXPECT_FALSE(pending.resolve("peer-b", answer));  // the slot is gone
}

TEST(PendingRequestsThreads, TimeOutLeavesNoSlotAndALateReplyIsDropped) {
  PendingRequests pending;
  uint32_t id = 0;
  const auto start = std::chrono::steady_clock::now();
  const std::optional<Message> reply = pending.requestReply([&](const std::string&, Message m) { id = m.id; },
                                                            "peer-b", Message(MsgType::ReadInputReq), 100);
  EXPECT_FALSE(reply.has_value());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
  EXPECT_EQ(pending.waiting(), 0u);
  EXPECT_FALSE(pending.resolve("peer-b", Message(MsgType::ReadInputResp, id)));
  // Ids keep counting after a time-out.
  uint32_t next = 0;
  (void)pending.requestReply([&](const std::string&, Message m) { next = m.id; }, "peer-b",
                             Message(MsgType::ReadInputReq), 0);
  EXPECT_EQ(next, id + 1);
}

TEST(PendingRequestsThreads, AWaitCanBeGivenUpOnAndTheLateReplyIsDropped) {
  PendingRequests pending;
  uint32_t id = 0;
  int polls = 0;
  const auto start = std::chrono::steady_clock::now();
  const std::optional<Message> reply = pending.requestReply(
      [&](const std::string&, Message m) { id = m.id; }, "peer-b", Message(MsgType::CommitMonitor), 30000, 20,
      [&] { return ++polls == 3; });
  EXPECT_FALSE(reply.has_value());
  EXPECT_EQ(polls, 3);
  // Three polls 20 ms apart, seconds on a loaded machine; not the 30 s limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
  EXPECT_EQ(pending.waiting(), 0u);
  EXPECT_FALSE(pending.resolve("peer-b", Message(MsgType::Committed, id)));

  // A reply that comes while the wait goes on (it has polled) ends it as usual.
  std::thread answer;
  std::atomic<int> waitPolls{0};
  const std::optional<Message> answered = pending.requestReply(
      [&](const std::string& to, Message m) {
        answer = std::thread([&pending, &waitPolls, to, id = m.id] {
          (void)test::waitFor([&] { return waitPolls.load() > 0; }, test::kOutcomeWait);
          pending.resolve(to, Message(MsgType::Committed, id));
        });
      },
      "peer-b", Message(MsgType::CommitMonitor), 10000, 10, [&] {
        ++waitPolls;
        return false;
      });
  answer.join();
  EXPECT_TRUE(answered.has_value());
  EXPECT_GT(waitPolls.load(), 0);
}

}  // namespace
}  // namespace zorvane::core
