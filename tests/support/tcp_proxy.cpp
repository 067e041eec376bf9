#include "tests/support/tcp_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace vennari::test {

namespace {

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Writes all of `size` bytes, waiting while the socket's buffer is full; false once it failed.
bool writeAll(int fd, const char* data, ssize_t size) {
    while (size > 0) {
        const ssize_t written = ::send(fd, data, static_cast<size_t>(size), MSG_NOSIGNAL);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                pollfd wait{fd, POLLOUT, 0};
                ::poll(&wait, 1, 1000);
                continue;
            }
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

}  // namespace

TcpProxy::TcpProxy(int listenPort, int targetPort) : _target(targetPort) {
    _listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in address = loopback(listenPort);
    if (_listen < 0 ||
        ::bind(_listen, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(_listen, 64) != 0) {
        if (_listen >= 0)
            ::close(_listen);
        throw std::runtime_error("TcpProxy: cannot listen on port " + std::to_string(listenPort));
    }
    if (::pipe2(_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::close(_listen);
        throw std::runtime_error("TcpProxy: no pipe");
    }
    _thread = std::thread([this] { run(); });
}

TcpProxy::~TcpProxy() {
    _stop = true;
    wake();
    _thread.join();
    closeAll();
    ::close(_listen);
    ::close(_wake[0]);
    ::close(_wake[1]);
}

void TcpProxy::cut() {
    _mode = Mode::cut;
    wake();
}

void TcpProxy::stall() {
    _mode = Mode::stall;
    wake();
}

void TcpProxy::restore() {
    _mode = Mode::carry;
    wake();
}

int TcpProxy::open() const {
    std::lock_guard<std::mutex> guard(_lock);
    return static_cast<int>(_pairs.size());
}

void TcpProxy::wake() {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(_wake[1], &byte, 1);
}

void TcpProxy::closeAll() {
    std::lock_guard<std::mutex> guard(_lock);
    for (const Pair& pair : _pairs) {
        ::close(pair.client);
        ::close(pair.server);
    }
    _pairs.clear();
}

void TcpProxy::run() {
    std::vector<pollfd> polled;
    std::vector<size_t> owners;  // the pair of each polled socket after the first two
    char buffer[65536];
    while (!_stop) {
        const Mode mode = _mode;
        if (mode == Mode::cut)
            closeAll();
        polled.assign({{_wake[0], POLLIN, 0}, {_listen, POLLIN, 0}});
        owners.clear();
        if (mode == Mode::carry) {
            std::lock_guard<std::mutex> guard(_lock);
            for (size_t i = 0; i < _pairs.size(); ++i) {
                polled.push_back({_pairs[i].client, POLLIN, 0});
                polled.push_back({_pairs[i].server, POLLIN, 0});
                owners.push_back(i);
                owners.push_back(i);
            }
        }
        if (::poll(polled.data(), polled.size(), 1000) <= 0)
            continue;
        if (polled[0].revents & POLLIN)
            while (::read(_wake[0], buffer, sizeof buffer) > 0) {
            }
        if (polled[1].revents & POLLIN) {
            const int client = ::accept4(_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                if (_mode != Mode::carry) {
                    ::close(client);  // the network is down: the connection ends at once
                } else {
                    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                    const sockaddr_in address = loopback(_target);
                    if (server >= 0 &&
                        ::connect(server, reinterpret_cast<const sockaddr*>(&address),
                                  sizeof address) == 0) {
                        std::lock_guard<std::mutex> guard(_lock);
                        _pairs.push_back({client, server});
                        ++_accepted;
                    } else {
                        if (server >= 0)
                            ::close(server);
                        ::close(client);
                    }
                }
            }
        }
        // One read per ready socket, written whole to its other end; a pair ends with either
        // end, as a real connection through a middle box would.
        std::vector<size_t> ended;
        for (size_t i = 2; i < polled.size(); ++i) {
            if (!(polled[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const size_t owner = owners[i - 2];
            Pair pair;
            {
                std::lock_guard<std::mutex> guard(_lock);
                pair = _pairs[owner];
            }
            const int from = polled[i].fd;
            const int to = from == pair.client ? pair.server : pair.client;
            const ssize_t got = ::recv(from, buffer, sizeof buffer, 0);
            if (got <= 0 || !writeAll(to, buffer, got))
                ended.push_back(owner);
        }
        if (!ended.empty()) {
            std::lock_guard<std::mutex> guard(_lock);
            std::vector<Pair> kept;
            for (size_t i = 0; i < _pairs.size(); ++i) {
                bool gone = false;
                for (size_t e : ended)
                    gone = gone || e == i;
                if (gone) {
                    ::close(_pairs[i].client);
                    ::close(_pairs[i].server);
                } else {
                    kept.push_back(_pairs[i]);
                }
            }
            _pairs = std::move(kept);
        }
    }
}

}  // namespace vennari::test
