// Local time in these tests is New York's, given as a POSIX rule so that no zone database is
// needed; texts without a zone are read in it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

class NewYorkTime : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
        tzset();
    }
};

[[maybe_unused]] const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new NewYorkTime);

}  // namespace
