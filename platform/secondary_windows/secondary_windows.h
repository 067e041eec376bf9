// Secondary windows: further windows of the application, each in a process of its own started
// from this program with the arguments "multi_window", its id and "@" followed by the path of a
// private file that holds its start data (start data can be far longer than an operating
// system lets one argument be). The main window lists the windows it started that are still
// open and calls named methods in them; a secondary window answers through its one handler.
// UI thread; replies arrive on the UI loop, never inside the call. Owned by its creator; windows
// outlive it, but not the process that opened them (on Linux they end with it).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vennari::platform {

class SecondaryWindowError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a secondary window starts with: its argument text and its frame.
struct WindowStart {
    std::string argument;
    std::string title;
    int width = 800;
    int height = 600;
};

class SecondaryWindows {
public:
    // The reply text, or none with the error (no such window, no handler, timed out).
    using Reply = std::function<void(std::optional<std::string> reply, std::string error)>;
    // In a secondary window: what it answers to a call from the window with id `from`.
    using Handler = std::function<std::string(const std::string& method,
                                              const std::string& argument, long long from)>;

    virtual ~SecondaryWindows() = default;
    // Starts a window and answers its id; SecondaryWindowError when it cannot be started.
    virtual long long create(const WindowStart& start) = 0;
    // The ids of the windows this one started that are still open (never this window's own).
    virtual std::vector<long long> ids() const = 0;
    virtual void call(long long id, const std::string& method, const std::string& argument,
                      std::chrono::milliseconds timeout, Reply reply) = 0;
};

// The main window's side: windows are further processes of `program`.
std::unique_ptr<SecondaryWindows> createSecondaryWindows(std::string program);

// A secondary window's own side, read from its arguments.
class SecondaryWindowHost {
public:
    using Handler = SecondaryWindows::Handler;
    virtual ~SecondaryWindowHost() = default;
    virtual long long id() const = 0;
    virtual const WindowStart& start() const = 0;
    // Installs the one handler for calls that arrive; without one every call fails.
    virtual void setHandler(Handler handler) = 0;
};

// Reads the start data that `arguments` ("multi_window", id, "@path") name, and removes its
// file; none when the arguments are not a secondary window's, SecondaryWindowError when the
// data cannot be read.
std::unique_ptr<SecondaryWindowHost> openSecondaryWindowHost(
    const std::vector<std::string>& arguments);

}  // namespace vennari::platform
