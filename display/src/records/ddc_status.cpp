/*
 * Builds a DdcStatus record from a code, a message moved into it and an optional system error.
 */
#include "zorvane/display/ddc_status.h"

#include <utility>

namespace zorvane::display {

DdcStatus makeDdcStatus(OperationStatus code, std::string message,
                        std::optional<uint32_t> systemError) {
  return DdcStatus{code, std::move(message), systemError};
}

}  // namespace zorvane::display
