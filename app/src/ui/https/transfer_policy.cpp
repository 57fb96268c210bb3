/*
 * Holds the process-wide transfer policy in a function-local static behind a mutex.
 * transferPolicy() returns a copy by value, so worker threads get a whole snapshot while tests
 * replace it.
 */
#include <mutex>
#include <utility>

#include "app/src/ui/https/https.h"

namespace zorvane::ui {
namespace {

std::mutex policyMutex;
TransferPolicy& policyRecord() {
  static TransferPolicy policy;
  return policy;
}

}  // namespace

void setTransferPolicyForTesting(TransferPolicy policy) {
  std::lock_guard lock(policyMutex);
  policyRecord() = std::move(policy);
}

TransferPolicy transferPolicy() {
  std::lock_guard lock(policyMutex);
  return policyRecord();
}

}  // namespace zorvane::ui
