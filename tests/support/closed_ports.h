// Loopback ports where nothing answers, for tests of what a client does when its server is down.
// Taken from the kernel (port 0), so tests running side by side never pick the same one.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

namespace vennari::test {

namespace detail {
// A socket of `type` bound to a free 127.0.0.1 port; throws when the kernel gives none.
inline int bindLoopback(int type, std::uint16_t& port) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("cannot bind a loopback port");
    }
    port = ntohs(address.sin_port);
    return fd;
}
}  // namespace detail

// A TCP port that refuses every connection for as long as this lives: bound, never listening,
// so no other socket can take the port meanwhile.
class RefusingPort {
public:
    RefusingPort() : _fd(detail::bindLoopback(SOCK_STREAM, port)) {}
    ~RefusingPort() { ::close(_fd); }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    std::uint16_t port = 0;

private:
    int _fd;
};

// A UDP port nobody has bound, so a datagram sent there gets "port unreachable". Unlike TCP, a
// bound UDP socket would take the datagrams in silence, so the port is released before it is
// returned: use it at once.
inline std::uint16_t closedUdpPort() {
    std::uint16_t port = 0;
    ::close(detail::bindLoopback(SOCK_DGRAM, port));
    return port;
}

}  // namespace vennari::test
