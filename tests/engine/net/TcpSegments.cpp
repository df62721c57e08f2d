#include "tests/engine/net/TcpSegments.h"

// The kernel's own tcp_info carries the segment counters; the C library's copy predates them.
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace nettest {

uint32_t dataSegmentsIn(int fd)
{
    tcp_info info{};
    socklen_t size = sizeof(info);
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
        return 0;
    return info.tcpi_data_segs_in;
}

} // namespace nettest
