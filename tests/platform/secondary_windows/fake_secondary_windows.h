// Test double of the main window's side of the secondary windows: it records each window's
// start and each call, and a test answers the calls.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/secondary_windows/secondary_windows.h"

namespace vennari::test {

class FakeSecondaryWindows final : public platform::SecondaryWindows {
public:
    struct Call {
        long long id;
        std::string method, argument;
        std::chrono::milliseconds timeout;
        Reply reply;
    };
    std::map<long long, platform::WindowStart> windows;
    std::vector<Call> calls;
    bool failCreate = false;

    long long create(const platform::WindowStart& start) override {
        if (failCreate)
            throw platform::SecondaryWindowError("no window today");
        const long long id = _next++;
        windows[id] = start;
        return id;
    }
    std::vector<long long> ids() const override {
        std::vector<long long> list;
        for (const auto& [id, start] : windows)
            list.push_back(id);
        return list;
    }
    void call(long long id, const std::string& method, const std::string& argument,
              std::chrono::milliseconds timeout, Reply reply) override {
        calls.push_back({id, method, argument, timeout, std::move(reply)});
    }

private:
    long long _next = 1;
};

}  // namespace vennari::test
