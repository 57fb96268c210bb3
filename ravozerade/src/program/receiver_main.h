#pragma once
// zv-netdisplay-receiver's whole run: options, identity and paired peers,
// the network thread with the connection to the Mac, then the audio-only
// wait or (video mode) the decoder thread and the window, and the shutdown.
//
// Exit codes: 0 after a normal end (the Mac closed an authenticated
// connection in order, or the window was closed); 1 after a usage error, an
// identity or paired-peer store failure, or a window that cannot be made.
// Standard output: "Identity <8 hex>; <n> paired computer(s)." once loaded.
// Standard error: the usage line, "Zorvane identity: <error>".
// The log stays in memory: no log file, no echo.

namespace zorvane::ravozerade {

int receiverMain(int argc, char** argv);

}  // namespace zorvane::ravozerade
