// Test double of the platform's secure storage: an in-memory map, answering on a later loop
// turn as the real one does. `unavailable` makes every call fail as a missing keyring does.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <map>
#include <string>

#include "platform/secure_storage/secure_storage.h"

namespace vennari::test {

class FakeSecureStorage final : public platform::SecureStorage {
public:
    std::map<std::string, std::string> entries;
    bool unavailable = false;
    int reads = 0;
    int writes = 0;

    void read(const std::string& key, ReadDone done) override {
        ++reads;
        ReadResult result;
        if (unavailable) {
            result.status = Status::unavailable;
            result.error = "no keyring";
        } else if (auto found = entries.find(key); found != entries.end()) {
            result.status = Status::ok;
            result.value = found->second;
        } else {
            result.status = Status::notFound;
        }
        later([done = std::move(done), result] { done(result); });
    }
    void write(const std::string& key, const std::string& value, WriteDone done) override {
        ++writes;
        if (!unavailable)
            entries[key] = value;
        const Status status = unavailable ? Status::unavailable : Status::ok;
        later([done = std::move(done), status] { done(status, {}); });
    }
    void remove(const std::string& key, WriteDone done) override {
        const Status status = unavailable          ? Status::unavailable
                              : entries.erase(key) ? Status::ok
                                                   : Status::notFound;
        later([done = std::move(done), status] { done(status, {}); });
    }

private:
    template <class F>
    static void later(F&& f) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::forward<F>(f),
                                  Qt::QueuedConnection);
    }
};

}  // namespace vennari::test
