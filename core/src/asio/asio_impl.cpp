// Asio's compiled part, built once for every program here. The build defines
// ASIO_SEPARATE_COMPILATION, so each unit that includes Asio only declares its
// non-template functions instead of compiling them all again: a fifth of the
// time of a unit that uses the network.
#include "zorvane/core/asio.h"

#include <asio/impl/src.hpp>
