/*
 * Defines the IMonitorBackend destructor out of line, as the defaulted one.
 */
#include "zorvane/display/monitor_backend.h"

namespace zorvane::display {

IMonitorBackend::~IMonitorBackend() = default;

}  // namespace zorvane::display
