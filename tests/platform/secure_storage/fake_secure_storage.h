// Test double of the platform's secure storage: an in-memory map, answering on a later loop
// turn as the real one does. `unavailable` makes every call fail as a missing keyring does.
#pragma once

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

    void read(const std::string& key, ReadDone done) override;
    void write(const std::string& key, const std::string& value, WriteDone done) override;
    void remove(const std::string& key, WriteDone done) override;
};

}  // namespace vennari::test
