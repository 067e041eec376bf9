// The domain services through the product's service client and link chain against the sandbox
// GraphQL endpoint (scripts/world/graphql, resolvers/user.js): each service's main path with a
// fixed answer, then its error paths: the server answering an error, and the network down.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>

#include "app/app_storage/app_storage.h"
#include "app/graphql/simdjson.h"
#include "app/services/client.h"
#include "app/services/domain/call_record_services.h"
#include "app/services/domain/campaign_service.h"
#include "app/services/domain/contact_services.h"
#include "app/services/domain/presence_service.h"
#include "app/services/domain/small_services.h"
#include "app/services/domain/user_service.h"
#include "app/services/domain/voicemail_service.h"
#include "tests/platform/secure_storage/fake_secure_storage.h"
#include "tests/support/e2e_world.h"
#include "tests/support/graphql_sandbox.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;
using graphql::Json;
using namespace test::graphql_sandbox;

// The same key goes to start() for the server and to connectClient() for the client, so both sides
// change together when it is changed here.
constexpr const char* kKey = "services-e2e-key";
// stop() gets the same name as start(), so the suite tears down the sandbox it brought up.
constexpr const char* kWorld = "domain-services";

// The variables of the last request the server saw.
Json lastVariables() {
    // An empty request log and a last request without variables both give a default Json, so a
    // caller cannot tell the two apart. Read it before the next call is made: any later request, a
    // background one included, takes the place of the last.
    const auto bodies = requestBodies();
    return bodies.empty() ? Json() : bodies.back().value("variables", Json());
}

// The document of the last request the server saw.
std::string lastDocument() {
    // Like lastVariables(), this looks only at the newest request. An empty string means that
    // nothing was logged or that the body had no query.
    const auto bodies = requestBodies();
    return bodies.empty() ? std::string() : bodies.back().value("query", std::string());
}

// What a call came to: its value as text, or "threw: " and the failure.
template <class T>
std::string outcome(QCoro::Task<T> task, std::function<std::string(const T&)> show) {
    // The result sits behind a shared_ptr because the coroutine may outlive this function. If the
    // wait below times out and outcome() returns, a late answer is still written to live memory
    // and not to a dead stack slot.
    auto text = std::make_shared<std::optional<std::string>>();
    // A coroutine copies its parameters into its own frame, but a lambda's captures stay in the
    // lambda object. Task, formatter and result slot are therefore passed as parameters, and they
    // stay valid after wrap itself has gone out of scope.
    auto wrap = [](QCoro::Task<T> t, std::function<std::string(const T&)> f,
                   std::shared_ptr<std::optional<std::string>> out) -> QCoro::Task<> {
        // The formatter runs inside the try as well, so an exception from it also becomes a
        // "threw: " text. Only types derived from std::exception are turned into text here.
        try {
            const T value = co_await std::move(t);
            *out = f(value);
        } catch (const std::exception& e) {
            *out = std::string("threw: ") + e.what();
        }
    };
    // QCoro tasks start eagerly: the wrapper runs up to its first suspension right here, and the
    // wait below then lets the event loop carry it to its end.
    auto running = wrap(std::move(task), std::move(show), text);
    // The result of the wait is dropped because the slot tells the same: it is still empty after
    // 15 seconds only if the call never finished.
    test::waitUntil([&] { return text->has_value(); }, 15s);
    // No expectation in these tests equals "no answer" or is a prefix of it, so a call that hangs
    // shows up as a plain mismatch and not as a stuck run.
    return text->value_or("no answer");
}

std::string flag(bool b) {
    return b ? "true" : "false";
}
// Formatter for the tests where only the number of results matters. An empty vector gives "0",
// which is also how the list services show a failure they have swallowed.
template <class T>
std::string count(const std::vector<T>& v) {
    return std::to_string(v.size());
}

// An expectation ending in "*" is a prefix: a GraphQL error's text is the service's own.
bool matches(const std::string& actual, const std::string& expected) {
    // The empty check must come first, since back() on an empty string is undefined, and an empty
    // expectation is in use: the failing phone number lookups expect exactly "". For "threw: *"
    // the star is cut off and rfind with position 0 accepts only texts that start with "threw: ".
    if (!expected.empty() && expected.back() == '*')
        return actual.rfind(expected.substr(0, expected.size() - 1), 0) == 0;
    return actual == expected;
}

// One row of a runCases() table. The three expected texts are compared through matches(), so each
// may be exact or end in a star.
struct Case {
    const char* name;
    const char* field;  // the root field that fails on the error path
    // Served for the root field named above while the main path runs. A nullptr is a JSON null
    // answer, which deleteVoicemail and updateUserPresenceStatus count as success.
    Json answer;
    // Called three times for each row, so it has to build a new task every time: outcome()
    // consumes the one it is given.
    std::function<std::string()> call;
    std::string main;     // outcome with the answer
    std::string failed;   // outcome when the server answers with an error
    std::string offline;  // outcome when the network is down
};

// All tests share one sandbox process and one set of process-wide state: the ServiceClient
// settings and login flag and the two static caches. SetUp() brings the server data and caches
// back to a known start, and a test that redirects the endpoint puts it back itself.
class DomainServicesWorld : public ::testing::Test {
protected:
    // Runs once before the first test. The pid line in the output of start() is taken as the sign
    // that the server came up, and the whole output is printed when it is absent.
    static void SetUpTestSuite() {
        const QString out = start(kWorld, kKey);
        ASSERT_TRUE(out.contains("GRAPHQL_PID=")) << out.toStdString();
    }
    static void TearDownTestSuite() { stop(kWorld); }

    // GoogleTest builds a new fixture object for each test, so this token source lives from
    // connectClient() in SetUp() to disconnectClient() in TearDown(), and both get the same
    // object.
    StaticToken tokens;
    void SetUp() override {
        control("/__reset");
        connectClient(kKey, tokens);
        // The caches are static and outlive the fixture. A contact or recording address found by
        // an earlier test could otherwise answer a lookup here without any request to the server.
        ContactLookupService::clearCache();
        RecordingUrlCache::clearForTesting();
    }
    void TearDown() override { disconnectClient(tokens); }

    // Takes each row through answer, server error and dead network, in that order. The mismatches
    // are EXPECTs, so the loop goes on after one and still reaches the line that restores the
    // endpoint.
    void runCases(const std::vector<Case>& cases) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // Rows may share a root field, as the two contactsByPhoneNumber lookups do. Without
            // the reset, the failure set for the previous row would still hold when this row
            // expects its answer.
            control("/__reset");
            ContactLookupService::clearCache();
            RecordingUrlCache::clearForTesting();
            control("/__data", {{"answers", {{c.field, c.answer}}}});
            EXPECT_PRED2(matches, c.call(), c.main);
            // The same root field now answers with an error. Services that ask several fields fail
            // only at this one.
            control("/__data", {{"fail", Json::array({c.field})}});
            // The successful call above may have filled a cache, and a hit would hide the error
            // that the next call is meant to meet.
            ContactLookupService::clearCache();
            RecordingUrlCache::clearForTesting();
            EXPECT_PRED2(matches, c.call(), c.failed);
            // Sends the client to a loopback port where the sandbox does not listen. The caches
            // are not cleared again, so this step also relies on the failed call before it having
            // left no entry behind.
            ServiceClient::settings().httpEndpoint = "http://127.0.0.1:9/graphql";
            EXPECT_PRED2(matches, c.call(), c.offline);
            // The settings are shared by the whole process: left as they are, the next row's main
            // path would go to the dead port too.
            ServiceClient::settings().httpEndpoint = base() + "/graphql";
        }
    }
};

// The first name is derived from the id, so a test can tell from the name which contact it got:
// "c5" becomes "Fc5", as the store test expects. Every contact carries the same number, whatever
// number was asked for.
Json contactJson(const char* id, const char* entity, bool isDefault) {
    return {{"id", id},
            {"firstName", std::string("F") + id},
            {"entity", entity},
            {"defaultContact", isDefault},
            {"phoneNumbers", Json::array({"+15550100"})},
            {"emails", Json::array()},
            {"updatedAt", "2024-01-01T00:00:00.000Z"}};
}

TEST_F(DomainServicesWorld, ContactLookupAndMapping) {
    // The number is written with a space and a dash here and in plain form for the outbound call.
    CallContext inbound;
    inbound.remoteIdentity = "+1 555-0100";
    CallContext outbound;
    // Only the last row uses this call. It supplies what a mapping needs: a call id and one
    // participant marked as a contact.
    outbound.isOutbound = true;
    outbound.remoteIdentity = "+15550100";
    outbound.cdrCallId = "cdr-1";
    CallParticipantInfo p;
    p.id = "c2";
    p.isContact = true;
    p.firstName = " Ada ";
    outbound.participants = {p};
    // The default contact is the CRM one and the private contact is not the default, so the two
    // rules pull apart: c1 wins by default, c2 wins only when CRM contacts are left out.
    const Json twoContacts =
        Json::array({contactJson("c1", "Salesforce", true), contactJson("c2", "Private", false)});
    auto contactOf = [](const std::optional<Contact>& c) {
        return c ? c->id : std::string("none");
    };
    // Three ways to fail meet in this table. The lookups turn both failures into an empty result,
    // saveContactMappingWithCallId() answers false, and saveContactMapping() throws with a fixed
    // prefix and a varying rest. The lambdas may capture by reference because runCases() has
    // finished with them before the locals go.
    runCases({
        {"inbound default contact", "contactsByPhoneNumber", twoContacts,
         [&] {
             return outcome<std::optional<Contact>>(
                 ContactLookupService().findContactByPhoneNumber(inbound, std::nullopt, false),
                 contactOf);
         },
         "c1", "none", "none"},
        {"without CRM access a private contact wins", "contactsByPhoneNumber", twoContacts,
         [&] {
             // The last argument, true, stands for missing CRM access. Both contacts come back
             // from the server, c1 is passed over although it is the default, and c2 is the
             // result.
             return outcome<std::optional<Contact>>(
                 ContactLookupService().findContactByPhoneNumber(inbound, std::nullopt, true),
                 contactOf);
         },
         "c2", "none", "none"},
        {"contact by id", "contact", contactJson("c1", "Salesforce", true),
         [&] {
             return outcome<std::optional<Contact>>(ContactLookupService().fetchContactById("c1"),
                                                    contactOf);
         },
         "c1", "none", "none"},
        {"default contact of a number", "contactsByPhoneNumber", twoContacts,
         [&] {
             // The sandbox answers by root field and not by number, so this row proves that the
             // default contact is chosen. It does not prove in which form the number was sent.
             return outcome<std::optional<Contact>>(
                 ContactLookupService().fetchContactByPhoneNumber("+1 (555) 0100"), contactOf);
         },
         "c1", "none", "none"},
        {"contact id of a call", "contactMapByIds",
         Json::array({{{"id", "cdr-1"}, {"contacts", Json::array({{{"contactId", "c9"}}})}}}),
         [&] {
             // The id is dug out of a nested answer: the entry for cdr-1 holds a list of contacts,
             // and the contactId of its one contact is the result.
             return outcome<std::optional<std::string>>(
                 ContactLookupService().queryContactIdWithCallId("cdr-1"),
                 [](const auto& id) { return id.value_or("none"); });
         },
         "c9", "none", "none"},
        {"contact mapping recorded",
         "saveContactMapping",
         {{"success", true}},
         [&] {
             return outcome<bool>(
                 ContactMappingService().saveContactMappingWithCallId("cdr-1", "c2", "Ada", ""),
                 flag);
         },
         "true",
         "false",
         "false"},
        {"contact mapping of a call",
         "saveContactMapping",
         {{"success", true}},
         [&] {
             // saveContactMapping() yields no value, while outcome() needs one to show. The
             // wrapper returns true once the await is over, so "true" here means only that nothing
             // was thrown. The call comes in by value and so lives in the coroutine's frame.
             return outcome<bool>(
                 [](CallContext c) -> QCoro::Task<bool> {
                     auto pending = ContactMappingService().saveContactMapping(std::move(c));
                     co_await std::move(pending);
                     co_return true;
                 }(outbound),
                 flag);
         },
         "true",
         "threw: Failed to save contact mapping: *",
         "threw: Failed to save contact mapping: *"},
    });
}

// A number's contact chosen by its external id; without CRM access a CRM contact so chosen is
// withheld, a local one is not.
TEST_F(DomainServicesWorld, AContactChosenByExternalIdIsWithheldWithoutCrmAccess) {
    // The CRM contact is also the default one. A result other than c1 therefore cannot come from
    // the default rule and must come from the external id or the missing CRM access.
    Json crm = contactJson("c1", "Salesforce", true);
    crm["externalContactId"] = "x1";
    Json local = contactJson("c2", "Local", false);
    local["externalContactId"] = "x2";
    control("/__data", {{"answers", {{"contactsByPhoneNumber", Json::array({crm, local})}}}});
    // Number and server answer are the same in all five calls, so a different result can come only
    // from the external id and the localOnly flag.
    auto pick = [](const char* external, bool localOnly) {
        return outcome<std::optional<Contact>>(
            ContactLookupService().fetchContactByPhoneNumber(
                "+15550100", external, graphql::FetchPolicy::networkOnly, localOnly),
            [](const auto& c) { return c ? c->id : std::string("none"); });
    };
    EXPECT_EQ(pick("x1", false), "c1");
    // The external id does match c1, but c1 is withheld, and there is no fallback to the local c2:
    // a named contact that may not be shown gives nothing.
    EXPECT_EQ(pick("x1", true), "none");
    EXPECT_EQ(pick("x2", true), "c2");
    // An empty external id counts as none given. The choice then falls to the contacts that remain
    // without CRM access, which leaves c2.
    EXPECT_EQ(pick("", true), "c2");
    // An id that matches no contact gives nothing, not the default contact c1.
    EXPECT_EQ(pick("x9", false), "none");
}

// A number's contacts answered after the cache was emptied (a sign-out while the lookup was on
// its way) are the last user's: they are not kept, whether the lookup was awaited or a cache
// hit's refresh.
TEST_F(DomainServicesWorld, ANumbersContactsAnsweredAfterTheCacheWasEmptiedAreNotKept) {
    // The cache is keyed by the digits alone: "+15550100" is kept under "15550100". With the plus
    // sign, the final check would look at a key that is never filled and would pass for the wrong
    // reason.
    const std::string key = "15550100";
    // Waits for the answer and gives the number of contacts. Despite the networkOnly policy the
    // cache takes part: an entry already there is returned at once while a refresh goes out.
    const auto lookUp = [](const char* number) {
        return outcome<std::vector<graphql::Contact>>(
            ContactLookupService().resolveContactsByPhone(number,
                                                          graphql::FetchPolicy::networkOnly),
            count<graphql::Contact>);
    };
    // Sets the answer together with a delay in milliseconds for that field, which opens the gap
    // between request and answer that the test needs.
    const auto answerAfter = [](int ms) {
        control("/__data",
                {{"answers",
                  {{"contactsByPhoneNumber", Json::array({contactJson("c1", "Local", false)})}}},
                 {"slow", {{"contactsByPhoneNumber", ms}}}});
    };
    // The first round starts with an empty cache, the second with a filled one. Both must end
    // without an entry for the number.
    for (const bool hit : {false, true}) {
        SCOPED_TRACE(hit ? "a cache hit's refresh" : "an awaited lookup");
        ContactLookupService::clearCache();
        // With 300 ms on the server, the cache can be emptied after the request has arrived and
        // before its answer is back.
        answerAfter(300);
        if (hit) {
            // Fills the cache for the second round. These are ASSERTs because without a kept entry
            // the next lookup would be a plain miss and the round would repeat the first one.
            ASSERT_EQ(lookUp("+15550100"), "1");
            ASSERT_TRUE(ContactLookupService::cached(key).has_value());
        }
        // Counted after the filling lookup, so growth beyond this number can come only from the
        // request started next.
        const auto before = requestBodies().size();
        bool done = false;
        // The flag is a reference parameter and not a capture, so the coroutine does not lean on
        // the temporary lambda, which is gone after this statement.
        auto running = [](bool& finished) -> QCoro::Task<> {
            auto pending = ContactLookupService().resolveContactsByPhone(
                "+15550100", graphql::FetchPolicy::networkOnly);
            // On a hit this can finish from the cached value while the refresh is still under way.
            // The finished flag therefore proves the end of the lookup only in the first round.
            co_await std::move(pending);
            finished = true;
        }(done);
        // The lookup, or the hit's refresh, has reached the service: the user signs out.
        ASSERT_TRUE(test::waitUntil([&] { return requestBodies().size() > before; }, 15s));
        // The order is the point of the test: emptied before the request, the cache could rightly
        // be filled by it, and emptied after the answer, the late write would be wiped along with
        // the rest.
        ContactLookupService::clearCache();
        ASSERT_TRUE(test::waitUntil([&] { return done; }, 15s));
        if (hit) {
            // Another number's lookup, answered well after the refresh: once it is in, so is
            // the refresh's answer.
            answerAfter(1200);
            // The second number has its own cache key, so this lookup cannot put back the entry
            // under test. Its 1200 ms leave ample time for the refresh that was slowed by 300 ms.
            ASSERT_EQ(lookUp("+15550199"), "1");
        }
        EXPECT_FALSE(ContactLookupService::cached(key).has_value());
    }
}

// A mapping the service did not record, and one asked for while signed out, are failures.
TEST_F(DomainServicesWorld, AnUnrecordedOrSignedOutContactMappingIsAFailure) {
    CallContext call;
    // Call id and contact participant are both present, so the failures below cannot be put down
    // to an incomplete call.
    call.cdrCallId = "cdr-1";
    CallParticipantInfo p;
    p.id = "c2";
    p.isContact = true;
    p.firstName = " Ada ";
    call.participants = {p};
    // Same wrapper as in the lookup test: "true" stands for a task that ended without throwing.
    auto save = [&] {
        return outcome<bool>(
            [](CallContext c) -> QCoro::Task<bool> {
                auto pending = ContactMappingService().saveContactMapping(std::move(c));
                co_await std::move(pending);
                co_return true;
            }(call),
            flag);
    };
    control("/__data", {{"answers", {{"saveContactMapping", {{"success", true}}}}}});
    EXPECT_EQ(save(), "true");
    // The comparison covers the whole object, so an extra key fails it too. The padded first name
    // arrives trimmed, and since the participant has no last name, no key is sent for one.
    EXPECT_EQ(lastVariables(),
              (Json{{"input", {{"callId", "cdr-1"}, {"contactId", "c2"}, {"firstName", "Ada"}}}}));
    // The request itself succeeds here and only the service's verdict is negative.
    // saveContactMapping() turns that into an exception, while saveContactMappingWithCallId()
    // reports it as false.
    control("/__data", {{"answers", {{"saveContactMapping", {{"success", false}}}}}});
    EXPECT_EQ(save().rfind("threw: Failed to save contact mapping", 0), 0u);
    EXPECT_EQ(
        outcome<bool>(ContactMappingService().saveContactMappingWithCallId("cdr-1", "c2", "", ""),
                      flag),
        "false");
    // The service is set to accept again before the sign-out, so the failures that follow can come
    // only from the login flag.
    control("/__data", {{"answers", {{"saveContactMapping", {{"success", true}}}}}});
    ServiceClient::isLoggedIn = false;
    EXPECT_EQ(save().rfind("threw: Failed to save contact mapping", 0), 0u);
    EXPECT_EQ(
        outcome<bool>(ContactMappingService().saveContactMappingWithCallId("cdr-1", "c2", "", ""),
                      flag),
        "false");
}

TEST_F(DomainServicesWorld, CallRecordServices) {
    CallContext call;
    call.lumoraCallId = "l1";
    call.isOutbound = true;
    // Each of these services swallows both failures and gives an empty optional. A refusal by the
    // service stays distinct from that, because "none" and "false" are different texts.
    runCases({
        {"call identifiers",
         "myCallBySipOrLumoraCallId",
         {{"id", "cdr-7"}, {"callId", "l1"}, {"sipCallId", "s1"}},
         [&] {
             // A fragment without an id would show as an empty string and not as "none", so a
             // missing answer and an incomplete one can be told apart.
             return outcome<std::optional<graphql::CallIdFragment>>(
                 CallIdService().queryCallData(call),
                 [](const auto& f) { return f ? f->id.value_or("") : std::string("none"); });
         },
         "cdr-7",
         "none",
         "none"},
        {"failed call reported",
         "callStateForPlugin",
         {{"success", true}},
         [&] {
             // The values are positional and must follow the order of the struct's fields. The
             // first one is a blank string, and the report still goes through.
             return outcome<std::optional<bool>>(
                 CallIdService().updateCallStateForPlugin(
                     {" ", "c1", "Ada", "+1555", "cust-1", std::nullopt, "+1666", "", "user-1"}),
                 [](const auto& b) { return b ? flag(*b) : std::string("none"); });
         },
         "true",
         "none",
         "none"},
        {"desk phone call",
         "createDeskPhoneCall",
         {{"id", "d1"}},
         [&] {
             return outcome<std::optional<std::string>>(
                 DeskPhoneService().createDeskPhoneCall("c1", "Ada", "+1555", "+1666"),
                 [](const auto& id) { return id.value_or("none"); });
         },
         "d1",
         "none",
         "none"},
        {"desk phone consent",
         "saveCallRecordingConsent",
         {{"success", true}},
         [&] {
             return outcome<std::optional<bool>>(
                 CallConsentService().saveDeskphoneCallRecordingConsent(
                     {"call-1", "cdr-1", true, std::nullopt, "Ada", "+1555", "q-9"}),
                 [](const auto& b) { return b ? flag(*b) : std::string("none"); });
         },
         "true",
         "none",
         "none"},
        {"participant event",
         "createCallParticipant",
         {{"id", "p1"}, {"callId", "l1"}, {"eventType", "conference"}},
         [&] {
             return outcome<std::optional<graphql::CallParticipantResult>>(
                 CallParticipantService().createCallParticipant(
                     {"l1", std::nullopt, "conference", "", "user-2", "cdr-1"}),
                 [](const auto& r) { return r ? r->id.value_or("") : std::string("none"); });
         },
         "p1",
         "none",
         "none"},
    });
}

// A recording-state event names the signed-in user whoever the caller put in, selects the
// recorded flag and contact, and never fails to its caller.
TEST_F(DomainServicesWorld, RecordingStateEventsNameTheSignedInUserAndNeverFail) {
    // The fifth value, "someone-else", is a user id the service must not pass on. The wrapper's
    // true means that the task ended without an exception.
    auto send = [] {
        return outcome<bool>(
            []() -> QCoro::Task<bool> {
                auto pending = CallParticipantService().createRecordingStateEvent(
                    {"l1", true, "recording_started", "q-1", "someone-else", "cdr-1", "c1", true});
                co_await std::move(pending);
                co_return true;
            }(),
            flag);
    };
    control("/__data",
            {{"answers",
              {{"createCallParticipant",
                {{"id", "p1"}, {"callId", "l1"}, {"eventType", "recording_started"}}}}}});
    EXPECT_EQ(send(), "true");
    // Taken before the failing calls below, since they would replace the last request.
    const Json input = lastVariables().value("input", Json());
    // The caller passed another user, so this id comes from the signed-in side. The customer id
    // checked next was not passed at all and is added by the service.
    EXPECT_EQ(input.value("userId", ""), "user-1");
    EXPECT_EQ(input.value("customerId", ""), "cust-1");
    EXPECT_EQ(input.value("recorded", false), true);
    EXPECT_EQ(input.value("contactId", ""), "c1");
    EXPECT_EQ(input.value("consentGranted", false), true);
    EXPECT_EQ(input.value("interactionId", ""), "q-1");
    // Sending the flag is not enough: the query text must also name it, or the answer would not
    // carry it back.
    const std::string document = lastDocument();
    EXPECT_NE(document.find("recorded"), std::string::npos) << document;

    // A server error and then a dead network: in both cases the caller must see a normal end of
    // the task.
    control("/__data", {{"fail", Json::array({"createCallParticipant"})}});
    EXPECT_EQ(send(), "true");
    ServiceClient::settings().httpEndpoint = "http://127.0.0.1:9/graphql";
    EXPECT_EQ(send(), "true");
    ServiceClient::settings().httpEndpoint = base() + "/graphql";
}

// A contact known only to the service is read store-first, kept, and found locally next time,
// also when the service is failing; signed out nothing is read.
TEST_F(DomainServicesWorld, AContactOnlyOnTheServiceIsReadStoreFirstAndKept) {
    // The folder is deleted when this object goes out of scope, so the store has to be dropped
    // before the test ends.
    QTemporaryDir home;
    // Set before the store instance is created below, so that its databases land in the temporary
    // folder and not in the user's own data folder.
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    // Drops an instance left by earlier code in this process, which would have been set up without
    // the new folder.
    AppStorage::resetInstanceForTests();
    auto& store = AppStorage::instance();
    store.setOutput(StorageOutput{[](const std::string&) {}, [](const std::string&) {},
                                  [](const std::string&) {}});
    // Output and secure storage are replaced before the databases are created, so the creation
    // already runs with the fake.
    store.setSecureStorage(std::make_shared<test::FakeSecureStorage>());
    test::runTask(store.createDatabases(), 10s);
    // The service holds a plain pointer to the store, so it must not be used after the instance is
    // reset at the end.
    ContactService service(&store);
    // Shows id and first name, which proves that the contact's content, and not just its id,
    // survives the trip through the store.
    auto storeFirst = [&](const char* id) {
        return outcome<std::optional<Contact>>(
            service.getContactByContactIdStoreFirst(id), [](const auto& c) {
                return c ? c->id + " " + c->firstName.value_or("") : std::string("none");
            });
    };
    auto byId = [&](const char* id) {
        return outcome<std::optional<Contact>>(
            service.getContactByContactId(id),
            [](const auto& c) { return c ? c->id : std::string("none"); });
    };

    // Starting point: the contact is not in the store, so a later hit must have been put there by
    // this test.
    EXPECT_FALSE(service.getContactFromStoreSync("c5"));
    control("/__data", {{"answers", {{"contact", contactJson("c5", "Private", false)}}}});
    // The plain lookup by id finds the contact on the service but leaves the store as it was. Only
    // the store-first lookup below keeps what it fetched.
    EXPECT_EQ(byId("c5"), "c5");
    EXPECT_FALSE(service.getContactFromStoreSync("c5"));
    EXPECT_EQ(storeFirst("c5"), "c5 Fc5");
    const auto kept = service.getContactFromStoreSync("c5");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->entity, "Private");

    control("/__data", {{"fail", Json::array({"contact"})}});
    // The service now fails, so this answer can only be the kept copy. c6 was never kept, falls
    // through to the service and gives none.
    EXPECT_EQ(storeFirst("c5"), "c5 Fc5");
    EXPECT_EQ(storeFirst("c6"), "none");
    EXPECT_EQ(byId("c6"), "none");
    ServiceClient::settings().httpEndpoint = "http://127.0.0.1:9/graphql";
    EXPECT_EQ(storeFirst("c6"), "none");
    EXPECT_EQ(byId("c6"), "none");
    ServiceClient::settings().httpEndpoint = base() + "/graphql";

    // c5 is still in the store at this point. Both lookups must withhold it all the same, because
    // the login check comes before any read.
    ServiceClient::isLoggedIn = false;
    EXPECT_FALSE(service.getContactFromStoreSync("c5"));
    EXPECT_EQ(storeFirst("c5"), "none");
    ServiceClient::isLoggedIn = true;
    // Done while the temporary folder still exists and before the variable is unset, so that
    // neither the instance nor its path is carried into the next test.
    AppStorage::resetInstanceForTests();
    qunsetenv("XDG_DATA_HOME");
}

TEST_F(DomainServicesWorld, CampaignService) {
    const Json campaigns = {{"data", Json::array({{{"campaignId", "k1"},
                                                   {"campaignName", "Spring"},
                                                   {"createdAt", "2024-01-01T00:00:00.000Z"}}})},
                            {"totalCount", 1}};
    // The reads give an empty list on either failure, while the actions throw. A server error's
    // text varies and is matched by prefix, whereas the dead network always gives the same fixed
    // sentence. A success of false, as in the stop row, is an ordinary result and not a failure.
    runCases({
        {"campaigns", "campaigns", campaigns,
         [&] {
             // The id is an optional that is read without a check, which holds because the answer
             // above sets campaignId. The empty list is handled first.
             return outcome<std::vector<Campaign>>(
                 CampaignService().getCampaigns(0, false, std::nullopt, ""),
                 [](const auto& v) { return v.empty() ? "0" : *v[0].campaignId; });
         },
         "k1", "0", "0"},
        {"call list",
         "campaignCallList",
         {{"data", Json::array({{{"callId", "x1"},
                                 {"contactId", "c1"},
                                 {"contactName", "Ada"},
                                 {"contactPrimaryNumber", "+15550100"},
                                 {"contactGroupId", "g1"},
                                 {"userId", "u1"},
                                 {"dialledAt", "2026-12-01T10:00:00Z"},
                                 {"outcome", "answered"},
                                 {"duration", 30}}})},
          {"totalCount", 1},
          {"limit", 50},
          {"offset", 0}},
         [&] {
             return outcome<std::vector<graphql::ContactCallDetails>>(
                 CampaignService().getCampaignCallList("k1", 0),
                 count<graphql::ContactCallDetails>);
         },
         "1",
         "0",
         "0"},
        {"upcoming",
         "campaignUpcomingCallContacts",
         {{"data", Json::array({{{"contactId", "c1"},
                                 {"primaryNumber", "+15550100"},
                                 {"groupId", "g1"},
                                 {"busyRetries", 0},
                                 {"noAnswerRetries", 0},
                                 {"voicemailRetries", 0},
                                 {"outcome", "pending"}}})},
          {"totalCount", 1},
          {"limit", 50},
          {"offset", 0}},
         [&] {
             return outcome<std::vector<graphql::UpcomingContactsDetails>>(
                 CampaignService().fetchCampaignUpcomingCallContacts("k1", 0),
                 count<graphql::UpcomingContactsDetails>);
         },
         "1",
         "0",
         "0"},
        {"stop",
         "stopCampaign",
         {{"success", false}, {"errors", Json::array()}},
         [&] { return outcome<bool>(CampaignService().stopCampaign("k1"), flag); },
         "false",
         "threw: *",
         "threw: the operation ended without a response"},
        {"start",
         "startCampaign",
         {{"success", true}, {"errors", Json::array()}},
         [&] { return outcome<bool>(CampaignService().startCampaign("k1"), flag); },
         "true",
         "threw: *",
         "threw: the operation ended without a response"},
        {"delete",
         "deleteCampaign",
         {{"success", true}, {"errors", Json::array()}},
         [&] { return outcome<bool>(CampaignService().deleteCampaign("k1"), flag); },
         "true",
         "threw: *",
         "threw: the operation ended without a response"},
        {"monitor",
         "initiateMWB",
         {{"success", false},
          {"errors", Json::array({{{"code", "BAD_REQUEST"}, {"message", "busy"}}})}},
         [&] {
             // A refused request comes back as a value: success is false and the message is taken
             // from the error entry, which gives "false busy".
             return outcome<MessageResult>(
                 CampaignService().initiateMWB("x1", "Ada", "+1555", "Whisper"),
                 [](const auto& r) { return flag(r.success) + " " + r.message; });
         },
         "false busy",
         "threw: *",
         "threw: the operation ended without a response"},
    });
}

TEST_F(DomainServicesWorld, VoicemailAndLiveFeedServices) {
    Json items = Json::array();
    // Makes a page of 50 entries with the ids v0 to v49. The last id matters, because the cursor
    // expected below is derived from it.
    for (int i = 0; i < 50; ++i)
        items.push_back({{"id", "v" + std::to_string(i)},
                         {"userId", "user-1"},
                         {"customerId", "cust-1"},
                         {"duration", 3},
                         {"createdAt", "2024-01-01T00:00:00.000Z"},
                         {"updatedAt", "2024-01-01T00:00:00.000Z"}});
    // The live feed is the one service in this table that turns failures into an empty list. The
    // others throw, so their callers can tell a failure from an empty or negative answer.
    runCases({
        {"a full page without next id",
         "voicemails",
         {{"items", items}},
         [&] {
             return outcome<std::optional<VoicemailSyncResult>>(
                 VoicemailService().syncVoicemails(std::nullopt), [](const auto& r) {
                     // The answer holds no next id. The service then takes the id of the last
                     // entry as cursor, v49, and reports more to come because the page is full:
                     // "50 v49 true".
                     return r ? std::to_string(r->voicemails.size()) + " " +
                                    r->nextCursor.value_or("null") + " " + flag(r->hasMore)
                              : std::string("none");
                 });
         },
         "50 v49 true",
         "threw: *",
         "threw: the operation ended without a response"},
        {"link",
         "generateVoicemailLink",
         {{"value",
           {{"id", "s1"}, {"url", "https://files/v1.mp3"}, {"expiresAt", "2030-01-01T00:00:00Z"}}}},
         [&] {
             // Only the address is handed on. The id and the expiry time in the same answer do not
             // reach the caller.
             return outcome<std::string>(VoicemailService().generateVoicemailLink("s1"),
                                         [](const auto& u) { return u; });
         },
         "https://files/v1.mp3",
         "threw: *",
         "threw: the operation ended without a response"},
        {"mark as read",
         "updateVoicemail",
         {{"success", false}, {"errors", Json::array()}},
         [&] { return outcome<bool>(VoicemailService().markAsRead("v1"), flag); },
         "false",
         "threw: *",
         "threw: the operation ended without a response"},
        {"live feed",
         "liveCalls",
         {{"items", Json::array({{{"id", "lc1"}}})}, {"totalCount", 1}},
         [&] {
             return outcome<std::vector<std::optional<graphql::CallV2>>>(
                 LiveFeedService().fetchLiveFeed(1, std::nullopt, ""),
                 count<std::optional<graphql::CallV2>>);
         },
         "1",
         "0",
         "0"},
        {"profile of a queue call's agent",
         "user",
         {{"id", "user-2"},
          {"firstName", "Bo"},
          {"lastName", "Agent"},
          {"email", "bo@example.test"},
          {"role", "AGENT"},
          {"extension", "102"},
          {"phoneNumbers", Json::array()},
          {"createdAt", "2024-01-01T00:00:00.000Z"}},
         [&] {
             return outcome<std::optional<graphql::User>>(
                 LiveFeedService().fetchUser("user-2"), [](const auto& u) {
                     return u ? u->id + " " + u->firstName : std::string("none");
                 });
         },
         "user-2 Bo",
         "threw: *",
         "threw: the operation ended without a response"},
        {"delete", "deleteVoicemail", nullptr,
         [&] { return outcome<bool>(VoicemailService().deleteVoicemail("v1"), flag); }, "true",
         "threw: *", "threw: the operation ended without a response"},
    });
    // The service refuses a delete: a failure, never false.
    control("/__reset");
    // After the reset there is no fixed answer or failure left, so the sandbox's own handling of
    // the field decides: it refuses the empty id and accepts v1. The message is compared in full
    // because it contains no server text.
    EXPECT_EQ(outcome<bool>(VoicemailService().deleteVoicemail(""), flag),
              "threw: Failed to delete voicemail");
    EXPECT_EQ(outcome<bool>(VoicemailService().deleteVoicemail("v1"), flag), "true");
}

TEST_F(DomainServicesWorld, TeamTemplateCategoryAndPresenceServices) {
    // Of the three entries one is left. " t1 " is trimmed to "t1" and its call type " sales "
    // becomes the label "Sales Call", the null entry is skipped, and the last is dropped because
    // its id is blank after trimming.
    const Json templates = {
        {"call_plan_templates",
         Json::array(
             {{{"id", " t1 "}, {"name", "Intro"}, {"call_plan", {{"call_type", " sales "}}}},
              nullptr,
              {{"id", "  "}, {"name", "blank"}}})}};
    // No row here expects an exception: each service turns both failures into an empty list, an
    // empty optional, a false or a fixed error text.
    runCases({
        {"teams",
         "teams",
         {{"data", Json::array({{{"id", "t1"}, {"name", "Sales"}}})}},
         [&] {
             return outcome<std::vector<TeammateService::Team>>(
                 TeammateService().fetchTeams(),
                 [](const auto& v) { return v.empty() ? "0" : v[0].name; });
         },
         "Sales",
         "0",
         "0"},
        {"templates", "callPlanAiInsightTemplates", templates,
         [&] {
             return outcome<std::vector<CallPlanTemplate>>(
                 CallPlanTemplateService().fetchTemplates(), [](const auto& v) {
                     // Id and label are shown only when exactly one template is left. Otherwise
                     // the count is shown, so a filter that lets too much through is named by its
                     // number.
                     return v.size() == 1 ? v[0].id + " " + v[0].callTypeLabel : count(v);
                 });
         },
         "t1 Sales Call", "0", "0"},
        {"CRM integration", "clientConnector",
         Json::array({{{"clientConfiguration", {{"integrationName", "Vincere"}}}}}),
         [&] {
             // The name lies one level down, in the clientConfiguration of the connector entry. A
             // missing name and a failed lookup give the same empty optional.
             return outcome<std::optional<std::string>>(
                 CategoryService().getCrmIntegrationName(),
                 [](const auto& n) { return n.value_or("none"); });
         },
         "Vincere", "none", "none"},
        {"recording address",
         "getCallRecordingUrl",
         {{"url", "https://rec/1"}},
         [&] {
             return outcome<std::optional<std::string>>(
                 AutoNoteService().getCallRecordingUrl("call-1"),
                 [](const auto& n) { return n.value_or("none"); });
         },
         "https://rec/1",
         "none",
         "none"},
        {"call category",
         "createCallCategory",
         {{"success", true}, {"errors", Json::array()}},
         [&] {
             // The answer is a pair of text and flag. When the service replies, the text repeats
             // its success value, so "true true" is a success; on failure the text names the
             // operation and the flag is false.
             return outcome<CallCategoryService::Answer>(
                 CallCategoryService().createCallCategory("call-1", std::nullopt),
                 [](const auto& a) { return a.first + " " + flag(a.second); });
         },
         "true true",
         "Error in createCallCategory false",
         "Error in createCallCategory false"},
        {"auto note",
         "createAutonote",
         {{"success", true},
          {"errors", Json::array()},
          {"value", {{"autonote", {{"status", "new"}}}}}},
         [&] {
             return outcome<std::optional<graphql::CreateAutonoteResult>>(
                 AutoNoteService().createAutonote(std::nullopt, "tpl-1", "cdr-1"),
                 [](const auto& r) { return r ? flag(r->success) : std::string("none"); });
         },
         "true",
         "none",
         "none"},
        {"queue category",
         "createQueueCategory",
         {{"success", false}, {"errors", Json::array()}},
         [&] {
             // A refusal and a failure both set the flag to false. Only the text separates them:
             // "false" for a reply that said no, the error text for a call that did not get
             // through.
             return outcome<CallCategoryService::Answer>(
                 CallCategoryService().createQueueCategory("Sales", "int-1"),
                 [](const auto& a) { return a.first + " " + flag(a.second); });
         },
         "false false",
         "Error in createQueueCategory false",
         "Error in createQueueCategory false"},
        {"read auto note",
         "autonote",
         {{"autonote", {{"userCallDataId", "cdr-1"}, {"status", "done"}}}},
         [&] {
             // A result without a note inside also shows as "none", and a note without a status as
             // an empty string, so "done" needs all three levels to be present.
             return outcome<std::optional<graphql::AutonoteResult>>(
                 AutoNoteService().getAutonote("cdr-1"), [](const auto& r) {
                     return r && r->autonote ? r->autonote->status.value_or("")
                                             : std::string("none");
                 });
         },
         "done",
         "none",
         "none"},
        {"update auto note",
         "updateAutonote",
         {{"success", true}, {"errors", Json::array()}},
         [&] {
             return outcome<std::optional<graphql::UpdateAutonoteResult>>(
                 AutoNoteService().updateAutonote("text", "edited", "cdr-1"),
                 [](const auto& r) { return r ? flag(r->success) : std::string("none"); });
         },
         "true",
         "none",
         "none"},
        {"auto-note templates",
         "listAutonoteTemplates",
         {{"autonoteTemplates", Json::array({{{"templateId", "tpl-1"}, {"name", "Short"}}})}},
         [&] {
             // Shows only that a result came back. The templates in it are not looked at.
             return outcome<std::optional<graphql::ListAutonoteTempResult>>(
                 AutoNoteService().fetchAutoNoteTemplate(),
                 [](const auto& r) { return r ? std::string("list") : std::string("none"); });
         },
         "list",
         "none",
         "none"},
        {"presence", "updateUserPresenceStatus", nullptr,
         [&] {
             // The answer for this row is null, and the update still counts as done: only an error
             // or a dead network makes it false.
             return outcome<bool>(
                 PresenceService().updateUserPresenceStatus(
                     graphql::InputUpdateUserPresenceStatusInput(
                         {.id = "user-1", .status = graphql::UserPresenceStatusEnum::busy})),
                 flag);
         },
         "true", "false", "false"},
    });
}

// Categories carry the entity filter only for the Vincere integration (any case); any other
// integration, or a failing connector lookup, asks without it; a failing query gives none.
TEST_F(DomainServicesWorld, CategoriesAskForTheEntityOnlyForVincere) {
    const Json categories =
        Json::array({{{"id", "k1"}, {"name", "Sales"}, {"createdAt", "2024-01-01T00:00:00Z"}}});
    // Each fetch makes two requests, the connector lookup and then the categories query, because
    // the first decides on the filter of the second. lastVariables() therefore sees the categories
    // query.
    auto fetch = [] {
        return outcome<std::vector<graphql::Category>>(CategoryService().fetchCategories("Lead"),
                                                       count<graphql::Category>);
    };
    // The upper-case name covers the comparison without regard to case, the second row another
    // integration, and the empty array a customer without a connector.
    struct {
        Json connector;
        bool entitySent;
    } cases[] = {
        {Json::array({{{"clientConfiguration", {{"integrationName", "VINCERE"}}}}}), true},
        {Json::array({{{"clientConfiguration", {{"integrationName", "Bullhorn"}}}}}), false},
        {Json::array(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.connector.dump());
        // Clears the previous row's connector, so each row is decided by its own answer.
        control("/__reset");
        control("/__data",
                {{"answers", {{"clientConnector", c.connector}, {"categories", categories}}}});
        EXPECT_EQ(fetch(), "1");
        const Json variables = lastVariables();
        // The input may be absent, null or an object without an entity, and all of these count as
        // not sent. The type checks come first, so that a member is read only from an object.
        EXPECT_EQ(variables.is_object() && variables.contains("input") &&
                      variables["input"].is_object() &&
                      variables["input"].value("entity", "") == "Lead",
                  c.entitySent)
            << variables.dump();
    }
    // Only the connector lookup fails. The categories answer from the last row must still hold,
    // since the fetch expects one category, now asked for without a filter.
    control("/__data", {{"fail", Json::array({"clientConnector"})}});
    EXPECT_EQ(fetch(), "1");
    EXPECT_FALSE(lastVariables().contains("input") && lastVariables()["input"].is_object());
    control("/__data", {{"fail", Json::array({"categories"})}});
    EXPECT_EQ(fetch(), "0");
    ServiceClient::settings().httpEndpoint = "http://127.0.0.1:9/graphql";
    EXPECT_EQ(fetch(), "0");
    ServiceClient::settings().httpEndpoint = base() + "/graphql";
}

TEST_F(DomainServicesWorld, UserPhoneNumbersAndDefaultNumber) {
    // Four numbers that test filter and order. n2 and n1 are active and stay, n3 is active but
    // pre-provisioned and is dropped, and n4 is inactive and is dropped as well.
    const Json numbers =
        Json::array({{{"id", "u"},
                      {"phoneNumbers", Json::array({{{"id", "n2"},
                                                     {"name", "Main"},
                                                     {"number", "+2"},
                                                     {"active", true},
                                                     {"routingType", "EXTENSION"},
                                                     {"createdAt", "2024-01-01T00:00:00Z"}},
                                                    {{"id", "n1"},
                                                     {"name", "Main"},
                                                     {"number", "+1"},
                                                     {"active", true},
                                                     {"routingType", "EXTENSION"},
                                                     {"createdAt", "2024-01-01T00:00:00Z"}},
                                                    {{"id", "n3"},
                                                     {"name", "A"},
                                                     {"number", "+3"},
                                                     {"active", true},
                                                     {"routingType", "EXTENSION"},
                                                     {"ownershipType", "PRE_PROVISIONED"},
                                                     {"createdAt", "2024-01-01T00:00:00Z"}},
                                                    {{"id", "n4"},
                                                     {"number", "+4"},
                                                     {"active", false},
                                                     {"routingType", "EXTENSION"},
                                                     {"createdAt", "2024-01-01T00:00:00Z"}}})}}});
    runCases({
        {"numbers", "usersPhoneNumbers", numbers,
         [&] {
             return outcome<std::vector<graphql::PhoneNumber>>(
                 UserService().fetchUserPhoneNumbers("+1"), [](const auto& v) {
                     // The ids are joined in the order received, so "n2 n1 " also fixes the order:
                     // the two share a name and stay as the server sent them. An empty list gives
                     // an empty string, the expected text for both failures.
                     std::string out;
                     for (const auto& n : v)
                         out += n.id + " ";
                     return out;
                 });
         },
         "n2 n1 ", "", ""},
    });
}

// The default caller id goes to the service for the token's user; a refusal, a failing
// service and a dead network all answer false.
TEST_F(DomainServicesWorld, TheDefaultCallerIdIsSetForTheTokensUser) {
    auto update = [] {
        // The braces value-initialize the struct, so fields not set below have defined values.
        graphql::PhoneNumber number{};
        number.id = "n1";
        number.number = "+15550199";
        return outcome<bool>(UserService().updateDefaultPhoneNumber(number), flag);
    };
    EXPECT_EQ(update(), "false");  // the service knows no such user
    // Adds the user to the sandbox's own data and not a fixed answer, so the update runs through
    // the server's handling and succeeds only for this id.
    control("/__data", {{"users", {{"user-1", {{"id", "user-1"}}}}}});
    EXPECT_EQ(update(), "true");
    // The id sent is the user's and not the number's own "n1", and of the number only its text
    // goes out, as the default caller id.
    EXPECT_EQ(
        lastVariables(),
        (Json{{"input",
               {{"id", "user-1"}, {"settings", {{"defaultOutboundCallerId", "+15550199"}}}}}}));
    control("/__data", {{"fail", Json::array({"updateUserDDI"})}});
    EXPECT_EQ(update(), "false");
    ServiceClient::settings().httpEndpoint = "http://127.0.0.1:9/graphql";
    EXPECT_EQ(update(), "false");
    ServiceClient::settings().httpEndpoint = base() + "/graphql";
}

}  // namespace
}  // namespace vennari
