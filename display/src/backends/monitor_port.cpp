/*
 * Gives IMonitorPort's virtual destructor its single out-of-line definition.
 */
#include "display/src/backends/monitor_port.h"

namespace zorvane::display {

IMonitorPort::~IMonitorPort() = default;

}  // namespace zorvane::display
