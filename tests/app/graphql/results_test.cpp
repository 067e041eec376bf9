/*
 * Checks how GraphQL result records are read from JSON and written back. Most cases go through the
 * decode helper, which feeds the same text to the parsed-value reader and to the byte reader, so
 * one expectation covers both, and a disagreement between them is a failure of its own. The
 * outcome is then compared by field, by its dumped JSON text or by the type of the exception. Text
 * that is not JSON, and lists of records, go to the byte reader directly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "app/graphql/decode.h"
#include "app/graphql/generated/schema_types.h"

namespace vennari::graphql {
namespace {

using namespace std::chrono;

// Decodes text through both readers (the general value and the bytes) and checks that they agree,
// in the record or in the error.
template <class T>
T decode(const std::string& text) {
    // An empty optional marks a failed read. The error text carries the exception's type as a
    // prefix, so a TypeError and a FormatError with the same message still count as different.
    std::optional<T> viaValue;
    std::string valueError;
    try {
        viaValue = T::fromJson(Json::parse(text));
    } catch (const TypeError& e) {
        valueError = std::string("TypeError: ") + e.what();
    } catch (const FormatError& e) {
        valueError = std::string("FormatError: ") + e.what();
    }
    std::optional<T> viaBytes;
    std::string bytesError;
    try {
        viaBytes = decodeRecord<T>(text);
    } catch (const TypeError& e) {
        bytesError = std::string("TypeError: ") + e.what();
    } catch (const FormatError& e) {
        bytesError = std::string("FormatError: ") + e.what();
    }
    // Both strings are empty when both reads succeed, so this one comparison covers success as
    // well as failure.
    EXPECT_EQ(valueError, bytesError) << text;
    EXPECT_EQ(viaValue.has_value(), viaBytes.has_value());
    if (viaValue && viaBytes) {
        EXPECT_TRUE(*viaValue == *viaBytes) << text;
    }
    // The failure is thrown again from here, so that a caller can use EXPECT_THROW as if it had
    // called one reader.
    if (!viaValue) {
        if (valueError.rfind("TypeError", 0) == 0)
            throw TypeError(valueError);
        // The prefix is cut off so that callers can compare what() with the reader's exact
        // message. The TypeError above keeps its prefix, as the callers check only its type.
        throw FormatError(valueError.substr(strlen("FormatError: ")));
    }
    return *viaValue;
}

// The dump is compact and follows the order of the keys, so the comparisons below also fix the
// order in which toJson writes them.
std::string roundTrip(const Json& record) {
    return record.dump();
}

TEST(GenericResult, ReadsAndWritesOnlyWhatIsThere) {
    const auto r = decode<GenericResult>(R"({"__typename":"GenericResult","success":true})");
    EXPECT_EQ(r.typeName, "GenericResult");
    EXPECT_TRUE(r.success);
    EXPECT_FALSE(r.errors);
    EXPECT_EQ(roundTrip(r.toJson()), R"({"__typename":"GenericResult","success":true})");
    // A null list reads as absent, and the key is then left out on writing.
    EXPECT_EQ(
        roundTrip(
            decode<GenericResult>(R"({"__typename":"G","success":false,"errors":null})").toJson()),
        R"({"__typename":"G","success":false})");
    // An empty list is not the same as an absent one and is written back. The order of the input
    // keys has no effect, and the unknown key is dropped.
    EXPECT_EQ(roundTrip(decode<GenericResult>(
                            R"({"success":false,"errors":[],"__typename":"G","extra":1})")
                            .toJson()),
              R"({"__typename":"G","success":false,"errors":[]})");
    // The bare code string comes back wrapped as {"value":"NOT_FOUND"}, and the error's keys come
    // out in the record's order, not in that of the input.
    const auto withError = decode<GenericResult>(
        R"({"__typename":"G","success":false,"errors":[{"title":"t","message":"m","code":"NOT_FOUND"}]})");
    EXPECT_EQ(
        roundTrip(withError.toJson()),
        R"({"__typename":"G","success":false,"errors":[{"code":{"value":"NOT_FOUND"},"message":"m","title":"t"}]})");
    static_assert(std::is_base_of_v<Result, GenericResult> &&
                  std::is_base_of_v<Result, GenericStringValueResult>);
}

TEST(GenericResult, WrongKindsFailTheWholeRecord) {
    // One bad element in errors fails the whole record instead of being skipped. In the last text
    // the nested error has a code but no message.
    const char* failures[] = {
        R"({"__typename":"G"})",
        R"({"__typename":"G","success":"true"})",
        R"({"success":true})",
        R"({"__typename":5,"success":true})",
        R"({"__typename":"G","success":true,"errors":[null]})",
        R"({"__typename":"G","success":true,"errors":["x"]})",
        R"({"__typename":"G","success":true,"errors":{}})",
        R"({"__typename":"G","success":true,"errors":[{"code":"BAD_REQUEST"}]})",
    };
    for (const char* text : failures)
        EXPECT_THROW(decode<GenericResult>(text), TypeError) << text;
    EXPECT_THROW(decode<GenericResult>("[]"), TypeError);
}

TEST(ResultError, CodeForms) {
    const auto a = decode<ResultError>(R"({"code":"BAD_REQUEST","message":"m"})");
    const auto b = decode<ResultError>(R"({"code":{"value":"BAD_REQUEST"},"message":"m"})");
    EXPECT_TRUE(a == b);
    EXPECT_EQ(roundTrip(a.toJson()), R"({"code":{"value":"BAD_REQUEST"},"message":"m"})");
    // A code outside the enum becomes Unknown, and its text is not kept: TEAPOT goes in and
    // "Unknown" comes out.
    const auto unknown = decode<ResultError>(
        R"({"code":"TEAPOT","message":"m","details":"d","field":"f","section":"s"})");
    EXPECT_EQ(unknown.code, ResultErrorCode::Unknown);
    EXPECT_EQ(
        roundTrip(unknown.toJson()),
        R"({"code":{"value":"Unknown"},"message":"m","details":"d","field":"f","section":"s"})");

    // The message is read only where format is true, so the rows that expect a TypeError can leave
    // it null.
    struct Failure {
        const char* text;
        bool format;
        const char* message;
    };
    // A code that is a number, null or missing gives a FormatError that quotes the JSON found,
    // with missing shown as null. A map without "value" gives a TypeError, as do a missing message
    // and a title of the wrong kind.
    const Failure failures[] = {
        {R"({"code":404,"message":"m"})", true, "Invalid JSON for enum: 404"},
        {R"({"message":"m"})", true, "Invalid JSON for enum: null"},
        {R"({"code":null,"message":"m"})", true, "Invalid JSON for enum: null"},
        {R"({})", true, "Invalid JSON for enum: null"},  // code is read first
        {R"({"code":{"name":"NOT_FOUND"},"message":"m"})", false, nullptr},
        {R"({"code":"NOT_FOUND"})", false, nullptr},
        {R"({"code":"NOT_FOUND","message":"m","title":1})", false, nullptr},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.text);
        if (f.format) {
            try {
                decode<ResultError>(f.text);
                // Reached only when decode returns, which means that the expected exception never
                // came.
                ADD_FAILURE();
            } catch (const FormatError& e) {
                EXPECT_STREQ(e.what(), f.message);
            }
        } else {
            EXPECT_THROW(decode<ResultError>(f.text), TypeError);
        }
    }
}

TEST(GenericStringValueResult, ValueKinds) {
    EXPECT_THROW(
        decode<GenericStringValueResult>(R"({"__typename":"S","success":true,"value":12})"),
        TypeError);
    // The null value is dropped, and id is written before userId although the input has them the
    // other way round.
    const auto r = decode<GenericStringValueResult>(
        R"({"__typename":"S","success":true,"value":null,"userId":"u","id":"i"})");
    EXPECT_FALSE(r.value);
    EXPECT_EQ(roundTrip(r.toJson()), R"({"__typename":"S","success":true,"id":"i","userId":"u"})");
}

TEST(PhoneNumber, DatesEnumsAndDefaults) {
    // One enum is given as a bare string and the other as a map, so both forms are read within one
    // record.
    const std::string full =
        R"({"id":"p","active":true,"number":"+15550100","routingType":"EXTENSION","createdAt":"2024-05-01T10:20:30.123Z",)"
        R"("updatedAt":"2024-05-02T00:00:00Z","ownershipType":{"value":"SHARED"},"isSms":false,"city":"Oslo"})";
    const auto p = decode<PhoneNumber>(full);
    EXPECT_EQ(p.routingType, PhoneNumberRoutingType::EXTENSION);
    EXPECT_EQ(p.createdAt.instant, sys_days{2024y / 5 / 1} + 10h + 20min + 30s + 123ms);
    // Dates are written with three decimals whatever the input had: 00:00:00Z becomes
    // 00:00:00.000Z.
    EXPECT_EQ(roundTrip(p.toJson()),
              R"({"id":"p","active":true,"number":"+15550100","routingType":{"value":"EXTENSION"},)"
              R"("createdAt":"2024-05-01T10:20:30.123Z","updatedAt":"2024-05-02T00:00:00.000Z",)"
              R"("ownershipType":{"value":"SHARED"},"isSms":false,"city":"Oslo"})");
    EXPECT_TRUE(PhoneNumber::fromJson(p.toJson()) == p);

    // An unreadable optional date is none; an unreadable required one is now, in local time.
    setNowFunction([] { return Instant(sys_days{2030y / 1 / 2}); });
    const auto q = decode<PhoneNumber>(
        R"({"id":"p","active":false,"number":"1","routingType":"X","createdAt":"soon","updatedAt":"later"})");
    EXPECT_EQ(q.routingType, PhoneNumberRoutingType::Unknown);
    EXPECT_FALSE(q.updatedAt);
    EXPECT_FALSE(q.createdAt.isUtc);
    EXPECT_NE(formatDateTime(q.createdAt).back(), 'Z');
    EXPECT_FALSE(q.toJson().contains("updatedAt"));
    // With the clock fixed above, the fallback for "soon" is a known instant.
    EXPECT_EQ(q.createdAt.instant, Instant(sys_days{2030y / 1 / 2}));
    // The replaced clock outlives this test's scope, so it is taken away again before other tests
    // run.
    setNowFunction(nullptr);

    try {
        // With routingType and createdAt both missing, the enum's error is the one reported.
        decode<PhoneNumber>(R"({"id":"p","active":true,"number":"1"})");
        ADD_FAILURE();
    } catch (const FormatError& e) {
        EXPECT_STREQ(e.what(), "Invalid JSON for enum: null");
    }
    EXPECT_THROW(decode<PhoneNumber>(R"({"id":"p","active":true,"routingType":"QUEUE"})"),
                 TypeError);
    EXPECT_THROW(decode<PhoneNumber>(R"({"id":"p","active":1,"number":"1","routingType":"QUEUE"})"),
                 TypeError);
}

TEST(Credentials, JsonFormReadsBackToAnEqualRecord) {
    // A null inside urls keeps its place in the list, while the number in a later case fails the
    // record.
    const auto c =
        decode<Credentials>(R"({"username":"u","deviceType":"smartwatch","urls":["a",null,"b"]})");
    EXPECT_EQ(c.deviceType, DeviceType::Unknown);
    EXPECT_EQ(roundTrip(c.toJson()),
              R"({"username":"u","deviceType":{"value":"Unknown"},"urls":["a",null,"b"]})");
    EXPECT_TRUE(Credentials::fromJson(c.toJson()) == c);
    // Every field is optional here, so an empty object is a valid record and is written back
    // empty.
    EXPECT_EQ(roundTrip(decode<Credentials>("{}").toJson()), "{}");
    EXPECT_THROW(decode<Credentials>(R"({"urls":[1]})"), TypeError);
    EXPECT_THROW(decode<Credentials>(R"({"urls":"a"})"), TypeError);
}

TEST(Records, NestedFailuresAndUnknownKeys) {
    EXPECT_THROW(decode<SipCredentials>(R"({"username":"u"})"), TypeError);
    EXPECT_THROW(decode<Team>(R"({"__typename":"Team","id":"t"})"), TypeError);
    const auto team = decode<Team>(R"({"name":"Sales","zzz":[1,2],"id":"t","__typename":"Team"})");
    EXPECT_EQ(roundTrip(team.toJson()), R"({"__typename":"Team","id":"t","name":"Sales"})");
    // A repeated key: the last one counts, on both readers.
    EXPECT_EQ(decode<Team>(R"({"__typename":"Team","id":"a","name":"x","id":"b"})").id, "b");
    // The first id has the wrong kind but is replaced by the later one, so it must not fail the
    // record. The next case is the reverse: a good id followed by a bad one fails.
    EXPECT_EQ(decode<Team>(R"({"__typename":"Team","id":1,"name":"x","id":"b"})").id, "b");
    EXPECT_THROW(decode<Team>(R"({"__typename":"Team","id":"a","name":"x","id":1})"), TypeError);
    // createdAtUtc is kept as plain text, unlike the dates of PhoneNumber, so an unreadable date
    // survives the round trip.
    const auto product = decode<Product>(
        R"({"createdAtUtc":"not a date","callsAllowance":{"national":{"phoneNumberPrefixes":[null,"+1"],"isAllowanceUnlimited":true}},)"
        R"("restrictionSet":[]})");
    EXPECT_EQ(
        roundTrip(product.toJson()),
        R"({"createdAtUtc":"not a date","callsAllowance":{"national":{"phoneNumberPrefixes":[null,"+1"],"isAllowanceUnlimited":true}},)"
        R"("restrictionSet":[]})");
    // A failure two levels down fails the outermost record too.
    EXPECT_THROW(decode<Product>(R"({"smsAllowance":{"international":{"allowanceValue":10}}})"),
                 TypeError);
    EXPECT_THROW(decode<Product>(R"({"smsAllowance":[]})"), TypeError);
    EXPECT_THROW(decode<Image>(R"({"caption":"c"})"), TypeError);
}

TEST(Records, BytesThatAreNotJsonFail) {
    // The closing brace is missing here, and in the next case text follows a complete object. The
    // byte reader reports both as a TypeError.
    EXPECT_THROW(decodeRecord<Team>(R"({"__typename":"Team","id":"t","name":"x")"), TypeError);
    EXPECT_THROW(decodeRecord<Team>(R"({"__typename":"Team","id":"t","name":"x"} x)"), TypeError);
    const auto list = decodeRecordList<Image>(R"([{"url":"a"},{"url":"b","caption":"c"}])");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].caption, "c");
    // A null element fails the list as a whole; the good record before it is not returned.
    EXPECT_THROW(decodeRecordList<Image>(R"([{"url":"a"},null])"), TypeError);
    // An integer beyond 64 bits in a key the record does not read: still JSON, still decodes.
    EXPECT_EQ(decodeRecord<Image>(R"({"url":"a","n":100000000000000000000000000000})").url, "a");
    EXPECT_EQ(decodeRecordList<Image>(R"([{"url":"a","n":100000000000000000000000000000}])").size(),
              1u);
}

}  // namespace
}  // namespace vennari::graphql
