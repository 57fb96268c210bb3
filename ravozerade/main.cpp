// zv-netdisplay-receiver: shows a paired Mac's screen stream and plays its
// audio. The desktop application starts it with the Mac's address.

#include "ravozerade/src/program/receiver_main.h"

int main(int argc, char** argv) { return zorvane::ravozerade::receiverMain(argc, argv); }
