/*
 * Checks the call plan repository, whose writes return a plan stamped with the current time while
 * nothing is kept for later reads. One plan goes through upsert, lookup, delete and migrate, and
 * the console must then show that the write was skipped for its key.
 */
#include "app/features/assistant/data/call_plan_repository.h"

#include <gtest/gtest.h>

#include "tests/app/loggers/log_fixture.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

class CallPlanRepositoryTest : public test::LogFixture {};

TEST_F(CallPlanRepositoryTest, WritesAreStampedButNothingIsStored) {
    CallPlanRepositoryImpl repository(clock);
    const CallPlanFormData plan{.key = "c-1", .callType = "sales", .teach = "price"};
    const auto saved = test::runTask(repository.upsert(plan));
    ASSERT_TRUE(saved.updatedAt);
    EXPECT_EQ(*saved.updatedAt, clock.now());
    // The result carries a stamp that the input lacks, yet both count as the same content: the
    // update time takes no part in that comparison.
    EXPECT_TRUE(saved.sameContent(plan));
    EXPECT_EQ(saved.key, "c-1");
    EXPECT_EQ(test::runTask(repository.getByKey("c-1")), std::nullopt);
    test::runTask(repository.deleteByKey(""));
    test::runTask(repository.migrate());
    drain();
    bool logged = false;
    // Both fragments must stand on the same line, which ties the skip message to this key.
    for (const auto& line : consoleLines())
        logged |=
            line.find("[CallPlanLocalDataSource] cache disabled — skipping") != std::string::npos &&
            line.find("key=c-1") != std::string::npos;
    EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace vennari
