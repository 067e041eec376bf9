// The SIP stack's own error types. Programming errors throw; texts that do not parse never do
// (they give null or are dropped with a log line).
#pragma once

#include <stdexcept>
#include <string>

namespace vennari::sip {

// An argument that the caller should never have passed (the stack's TypeError).
class SipTypeError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// A value constructor refused its arguments (a URI without host, a name-address without URI).
class SipAssertionError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Base of the stack's error values that carry a code and a name.
class ErrorImpl : public std::runtime_error {
public:
    ErrorImpl(int code, std::string name, std::string message)
        : std::runtime_error(message), _code(code), _name(std::move(name)) {}
    int code() const { return _code; }
    const std::string& name() const { return _name; }

private:
    int _code;
    std::string _name;
};

// An operation that the current state forbids (for example on a terminated session).
class InvalidStateError : public ErrorImpl {
public:
    explicit InvalidStateError(const std::string& status)
        : ErrorImpl(2, "INVALID_STATE_ERROR", "Invalid status: " + status), _status(status) {}
    const std::string& status() const { return _status; }

private:
    std::string _status;
};

// Thrown by a transport's send while it reconnects for an active call, so the caller can defer.
class TransportClosedError : public std::runtime_error {
public:
    TransportClosedError() : std::runtime_error("transport closed") {}
};

}  // namespace vennari::sip
