#include "tests/support/dns_answerer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace vennari::test {

DnsAnswerer::DnsAnswerer(int port, const std::string& address) {
    if (::inet_pton(AF_INET, address.c_str(), _address) != 1)
        throw std::runtime_error("DnsAnswerer: not an IPv4 address: " + address);
    _socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (_socket < 0 ||
        ::bind(_socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::pipe2(_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (_socket >= 0)
            ::close(_socket);
        throw std::runtime_error("DnsAnswerer: cannot listen on port " + std::to_string(port));
    }
    _thread = std::thread([this] { run(); });
}

DnsAnswerer::~DnsAnswerer() {
    _stop = true;
    const char byte = 0;
    (void)::write(_wake[1], &byte, 1);
    _thread.join();
    ::close(_socket);
    ::close(_wake[0]);
    ::close(_wake[1]);
}

void DnsAnswerer::run() {
    while (!_stop) {
        pollfd waits[2] = {{_socket, POLLIN, 0}, {_wake[0], POLLIN, 0}};
        if (::poll(waits, 2, 1000) <= 0 || !(waits[0].revents & POLLIN))
            continue;
        unsigned char query[512];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t size = ::recvfrom(_socket, query, sizeof query, 0,
                                        reinterpret_cast<sockaddr*>(&from), &length);
        // A header and at least one question, else nothing to answer.
        if (size < 17 || _silent)
            continue;
        // The question ends after its name's zero label and its type and class.
        ssize_t end = 12;
        while (end < size && query[end] != 0)
            end += query[end] + 1;
        end += 5;
        if (end > size)
            continue;
        std::vector<unsigned char> reply(query, query + end);
        reply[2] = 0x81;             // a response, recursion desired
        reply[3] = 0x80;             // recursion available, no error
        reply[4] = 0, reply[5] = 1;  // one question
        reply[6] = 0, reply[7] = 1;  // one answer
        for (int i = 8; i < 12; ++i)
            reply[size_t(i)] = 0;
        // The question's name (a pointer to it), A, IN, no caching, four bytes of address.
        const unsigned char record[] = {0xc0, 0x0c, 0, 1, 0, 1, 0, 0, 0, 0, 0, 4};
        reply.insert(reply.end(), record, record + sizeof record);
        reply.insert(reply.end(), _address, _address + 4);
        if (::sendto(_socket, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from),
                     length) > 0)
            ++_answered;
    }
}

}  // namespace vennari::test
