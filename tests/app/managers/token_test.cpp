// The token record: reading identity-server answers and stored records, and the stored form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "app/managers/token.h"

namespace vennari {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// The zone and the instant are fixed, and the instant has a microsecond part, so confusing UTC
// with local time or cutting to whole seconds changes the results.
class TokenRecord : public ::testing::Test {
protected:
    void SetUp() override {
        // A POSIX TZ value counts hours west of UTC, so XST-3 lies three hours ahead of it; tzset
        // makes the C library take the new value up.
        setenv("TZ", "XST-3", 1);  // local time differs from UTC
        tzset();
    }
    // This is 06:59:58.123456 UTC on 4 March 2025, or 09:59:58.123456 in the zone set above.
    const WallTime now = WallTime(std::chrono::seconds(1741071598)) + 123456us;
};

TEST_F(TokenRecord, ReadsAnswersWhateverTheKindsOfTheirValues) {
    struct Case {
        const char* answer;
        int64_t expiresIn;
        std::string refresh;
    };
    // A lifetime counts as an integer or as digits in a string; "soon", 36.5 and a missing value
    // give 0. A negative one is kept, so -5 puts the expiry five seconds before now.
    const Case cases[] = {
        {R"({"access_token":"a","refresh_token":"r","expires_in":3600})", 3600, "r"},
        {R"({"access_token":"a","refresh_token":"r","expires_in":"3600"})", 3600, "r"},
        {R"({"access_token":"a","expires_in":"soon"})", 0, ""},
        {R"({"access_token":"a","expires_in":36.5})", 0, ""},
        {R"({"access_token":"a","refresh_token":null})", 0, ""},
        {R"({"access_token":"a","refresh_token":42,"expires_in":-5})", -5, "42"},
    };
    for (const Case& c : cases) {
        const Token token = Token::fromApi(Json::parse(c.answer), now);
        EXPECT_EQ(token.accessToken, "a") << c.answer;
        EXPECT_EQ(token.expiresIn, c.expiresIn) << c.answer;
        EXPECT_EQ(token.refreshToken, c.refresh) << c.answer;
        EXPECT_EQ(token.expireTime, now + std::chrono::seconds(c.expiresIn)) << c.answer;
        EXPECT_EQ(token.idToken, "") << c.answer;
    }
}

TEST_F(TokenRecord, StoredRecordComesBackToTheMicrosecond) {
    // With 999999us the fraction carries: .123456 becomes .123455 of the next second.
    for (const Microseconds offset : {0us, 1us, 1000us, 999999us, 3600s + 42us}) {
        Token token{"access", "refresh", "id", 3600, now + offset, ""};
        const Json record = token.toStorageRecord();
        // The time passed in is five hours on, so an expiry recomputed from the lifetime would not
        // match the stored one.
        const Token back = Token::fromStorage(Json::parse(record.dump()), now + 5h);
        EXPECT_EQ(back.expireTime, token.expireTime) << record["expire_time"];
        EXPECT_EQ(back.accessToken, "access");
        EXPECT_EQ(back.refreshToken, "refresh");
        EXPECT_EQ(back.idToken, "id");
        EXPECT_EQ(back.expiresIn, 3600);
        EXPECT_EQ(back.env, "prod");
    }
}

TEST_F(TokenRecord, StoredFormKeepsItsKeyOrderAndLocalTime) {
    // The stored env is "prod" whatever the token holds, and expires_in is written as a string.
    const Token token{"a", "r", "i", 60, now, "ignored"};
    EXPECT_EQ(token.toStorageRecord().dump(),
              R"({"access_token":"a","id_token":"i","refresh_token":"r","expires_in":"60",)"
              R"("expire_time":"2025-03-04T09:59:58.123456","env":"prod"})");
}

TEST_F(TokenRecord, StoredRecordWithoutAUsableExpiryFallsBackToItsLifetime) {
    for (const char* record : {R"({"expires_in":"60"})", R"({"expires_in":"60","expire_time":7})",
                               R"({"expires_in":"60","expire_time":"yesterday"})"}) {
        EXPECT_EQ(Token::fromStorage(Json::parse(record), now).expireTime, now + 60s) << record;
    }
}

TEST_F(TokenRecord, RemainingNeverGoesBelowZero) {
    const Token token{"a", "", "", 0, now, ""};
    EXPECT_EQ(token.remaining(now - 90s), 90s);
    // Minutes are whole ones, rounded down: 119 seconds leave 1.
    EXPECT_EQ(token.remainingMinutes(now - 119s), 1);
    EXPECT_EQ(token.remaining(now + 1s), 0us);
    EXPECT_EQ(token.remainingMinutes(now + 1h), 0);
}

}  // namespace
}  // namespace vennari
