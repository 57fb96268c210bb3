#pragma once
// The parts of standalone Asio that Zorvane's network code uses; network code
// includes Asio through this one header.

// Asio's handler allocator must be the same in every unit of the program; the
// build fixes it (see the top CMakeLists.txt). A unit compiled without that
// definition would pair aligned_alloc with operator delete.
#if !defined(ASIO_DISABLE_STD_ALIGNED_ALLOC)
#error "Asio must be configured by the build: ASIO_DISABLE_STD_ALIGNED_ALLOC is missing"
#endif

#include <asio/connect.hpp>
#include <asio/dispatch.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/host_name.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
