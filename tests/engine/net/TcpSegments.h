#pragma once

#include <cstdint>

namespace nettest {

// How many segments carrying data the kernel has received on the TCP socket `fd`: with
// TCP_NODELAY on the sender and small payloads on the loopback device, one per send.
uint32_t dataSegmentsIn(int fd);

} // namespace nettest
