#include "ravozerade/src/link/staggered_connect.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace zorvane::ravozerade {
namespace {

// One connect in progress: each address's socket and deadline, the head
// start before the next address, and what has ended. The pending handlers
// hold it, so it lives exactly as long as the connect's operations.
class StaggeredConnect : public std::enable_shared_from_this<StaggeredConnect> {
 public:
  StaggeredConnect(const asio::any_io_executor& executor, std::vector<asio::ip::tcp::endpoint> endpoints,
                   StaggeredConnectTimings timings, StaggeredConnectDone done)
      : executor_(executor),
        endpoints_(std::move(endpoints)),
        timings_(timings),
        done_(std::move(done)),
        headStart_(executor) {}

  void start() {
    if (endpoints_.empty()) {
      asio::post(executor_, [self = shared_from_this()] { self->finish(asio::error::host_not_found, nullptr); });
      return;
    }
    startNext();
  }

 private:
  struct Try {
    explicit Try(const asio::any_io_executor& executor) : socket(executor), deadline(executor) {}
    asio::ip::tcp::socket socket;
    asio::steady_timer deadline;
    bool timedOut = false;
  };

  void startNext() {
    const std::size_t index = tries_.size();
    tries_.push_back(std::make_unique<Try>(executor_));
    Try& attempt = *tries_.back();
    ++pending_;
    // Closing the socket at the deadline ends the connect with an error,
    // which is then reported as the time-out.
    attempt.deadline.expires_after(timings_.perAddress);
    attempt.deadline.async_wait([self = shared_from_this(), index](const std::error_code& error) {
      if (error || self->finished_) return;
      Try& late = *self->tries_[index];
      late.timedOut = true;
      std::error_code ignored;
      late.socket.close(ignored);
    });
    attempt.socket.async_connect(endpoints_[index], [self = shared_from_this(), index](const std::error_code& error) {
      self->onEnded(index, error);
    });
    // A head start's wait that completed before it was set again or given
    // up finds a later count and does nothing.
    const uint64_t headStart = ++headStarts_;
    if (tries_.size() == endpoints_.size()) {
      headStart_.cancel();
      return;
    }
    headStart_.expires_after(timings_.headStart);
    headStart_.async_wait([self = shared_from_this(), headStart](const std::error_code& error) {
      if (error || self->finished_ || headStart != self->headStarts_) return;
      self->startNext();
    });
  }

  void onEnded(std::size_t index, const std::error_code& error) {
    Try& ended = *tries_[index];
    ended.deadline.cancel();
    --pending_;
    if (finished_) return;
    if (!error && !ended.timedOut) {
      finish({}, &ended.socket);
      return;
    }
    lastError_ = ended.timedOut ? std::error_code(asio::error::timed_out) : error;
    // A failure gives up the rest of its head start.
    if (tries_.size() < endpoints_.size()) {
      if (index + 1 == tries_.size()) startNext();
      return;
    }
    if (pending_ == 0) finish(lastError_, nullptr);
  }

  // winner: the connected socket, or null on failure.
  void finish(const std::error_code& error, asio::ip::tcp::socket* winner) {
    finished_ = true;
    ++headStarts_;
    headStart_.cancel();
    asio::ip::tcp::socket result(executor_);
    if (winner != nullptr) result = std::move(*winner);
    // The others' connects end with an error their handlers ignore.
    for (const std::unique_ptr<Try>& other : tries_) {
      std::error_code ignored;
      other->socket.close(ignored);
      other->deadline.cancel();
    }
    StaggeredConnectDone done = std::move(done_);
    done(error, std::move(result));
  }

  asio::any_io_executor executor_;
  std::vector<asio::ip::tcp::endpoint> endpoints_;
  StaggeredConnectTimings timings_;
  StaggeredConnectDone done_;
  asio::steady_timer headStart_;
  uint64_t headStarts_ = 0;
  std::vector<std::unique_ptr<Try>> tries_;
  std::size_t pending_ = 0;  // started and not ended
  bool finished_ = false;
  std::error_code lastError_;
};

}  // namespace

void staggeredConnect(const asio::any_io_executor& executor, std::vector<asio::ip::tcp::endpoint> endpoints,
                      StaggeredConnectTimings timings, StaggeredConnectDone done) {
  std::make_shared<StaggeredConnect>(executor, std::move(endpoints), timings, std::move(done))->start();
}

}  // namespace zorvane::ravozerade
