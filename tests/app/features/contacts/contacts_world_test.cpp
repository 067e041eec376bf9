// The contacts and colleagues state holders and the writers of product-stored contacts against
// the sandbox GraphQL endpoint (scripts/world/graphql with resolvers/contacts.js): every document
// the client sends is validated by graphql-js over the application's schema, and the variables
// the server received are read back from GET /__requests. Thousands of fixture contacts and
// hundreds of colleagues are generated here and loaded per test.
#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>

#include "app/app_storage/generated/records/contacts.h"
#include "app/app_storage/teammates/models/r_teammate.h"
#include "app/app_storage/users/models/r_user.h"
#include "app/features/auth/user/bloc/user_bloc.h"
#include "app/features/contacts/bloc/contact_bloc.h"
#include "app/features/contacts/bloc/teammate_bloc.h"
#include "app/features/contacts/data/non_crm_contact_data_sources.h"
#include "app/features/presence/bloc/presence_bloc.h"
#include "app/features/presence/domain/live_presence.h"
#include "app/graphql/generated/schema_catalogue.h"
#include "app/managers/subscription_manager.h"
#include "app/services/appsync_ws_client.h"
#include "app/services/domain/presence_service.h"
#include "app/services/lifecycle_events.h"
#include "platform/clock/fake_clock.h"
#include "tests/app/features/contacts/contacts_fakes.h"
#include "tests/support/appsync_world.h"
#include "tests/support/e2e_world.h"
#include "tests/support/graphql_settle.h"
#include "tests/support/world_scripts.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;

// The same key is handed to the sandbox's start command, to the client's settings and, in the live
// tests, to the simulator and its x-api-key header. A second literal in one of these places would
// let the two sides drift apart.
constexpr const char* kApiKey = "contacts-world-key";
std::string graphqlPort() {
    return std::to_string(test::e2ePort(test::e2e_port::kGraphQL));
}
// Built on the first call and kept in a function-local static, so the returned reference stays
// valid for the rest of the process.
const std::string& base() {
    static const std::string url = "http://127.0.0.1:" + graphqlPort();
    return url;
}
// Url-safe alphabet without the trailing "=", which is the form the segments of a JWT take. The 14
// bytes of {"alg":"none"} become 19 characters, where plain base64 would add one "=" to reach 20.
std::string base64url(const std::string& text) {
    return QByteArray::fromStdString(text)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
        .toStdString();
}

// Makes a new token in the shape of a JWT on each call: header, claims and a literal signature
// part. The expiry comes from the system clock and not from FakeClock, so it lies one hour ahead
// however far a test has advanced its own time. As each call gives a fresh token, the background
// refresh has nothing to do.
class WorldToken final : public AccessTokenSource {
public:
    std::string accessToken() const override {
        const auto exp = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count() +
                         3600;
        return base64url(R"({"alg":"none"})") + "." +
               base64url(Json{{"userId", "me"}, {"customerId", "cust"}, {"exp", exp}}.dump()) +
               ".sig";
    }
    void forceRefreshTokenInBackground() override {}
};

// A pure function of i, so that tests can work out ids, names and numbers instead of looking them
// up: 40 gives c40, Name100040 Quinn, +15550000040. Starting the names at 100000 keeps them
// equally long, so sorting them as text gives the same order as sorting by i. The rows at
// multiples of 40 are the Quinns.
Json contactRow(int i) {
    char number[32];
    std::snprintf(number, sizeof number, "+1555%07d", i);
    return Json{{"id", "c" + std::to_string(i)},
                {"firstName", "Name" + std::to_string(100000 + i)},
                {"lastName", i % 40 == 0 ? "Quinn" : "Smith"},
                {"type", "CRM"},
                {"entity", "Lead"},
                {"createdOn", "2024-01-01T00:00:00.000Z"},
                {"updatedOn", "2024-01-01T00:00:00.000Z"},
                {"phones", Json::array({Json{{"name", "Main"}, {"number", number}}})}};
}

// Rows are "available" throughout, so any other status a test sees must have come from the
// presence query or from a live event. The base of 1000 keeps the names equally long and therefore
// sorted by i, which lets tests address t0 and t1 by their list index.
Json teammateRow(int i) {
    return Json{{"id", "t" + std::to_string(i)},
                {"firstName", "Mate" + std::to_string(1000 + i)},
                {"lastName", "Colleague"},
                {"role", "AGENT"},
                {"extension", std::to_string(200 + i)},
                {"presence", "available"},
                {"teamIds", Json::array({i % 2 ? "odd" : "even"})},
                {"createdAt", "2024-01-01T00:00:00.000Z"}};
}

// One sandbox process serves a whole suite, while store, clock, user and network are members and
// so are new for each test. The derived fixtures inherit the static set-up, so each of their
// suites starts and stops a sandbox of its own in the same `dir`. Blocs are locals of the test
// bodies and die before the members they point to.
class ContactsWorld : public ::testing::Test {
protected:
    static inline QTemporaryDir* dir = nullptr;
    static void SetUpTestSuite() {
        dir = new QTemporaryDir();
        QProcess p;
        p.start(
            test::worldScript("graphql/graphql"),
            {"start", dir->path() + "/graphql", QString::fromStdString(graphqlPort()), kApiKey});
        // The start command has to return while the server goes on running, because the tests of
        // the suite talk to its port afterwards. On a failure the script's own error output is put
        // into the message.
        p.waitForFinished(30000);
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }
    // The stop command gets the directory that the start command was given. QProcess::execute
    // blocks until the script is done, so the directory is deleted only after that; deleting a
    // QTemporaryDir removes it from disk.
    static void TearDownTestSuite() {
        QProcess::execute(test::worldScript("graphql/graphql"), {"stop", dir->path() + "/graphql"});
        delete dir;
        dir = nullptr;
    }

    // Declared first among these members and so destroyed last of them: C++ destroys members in
    // reverse order of declaration.
    std::unique_ptr<test::StoreFixture> fixture = std::make_unique<test::StoreFixture>();
    QNetworkAccessManager network;
    WorldToken token;
    FakeClock clock;
    test::FakeUser user;

    // ServiceClient and LivePresence keep static state that outlives a test, so all of it is set
    // again here. The settings are written before the reset, and token source, login flag and
    // operation client follow it.
    void SetUp() override {
        ServiceClient::settings() = {
            base() + "/graphql", "ws://127.0.0.1:" + graphqlPort() + "/graphql/realtime", kApiKey};
        ServiceClient::resetForTesting();
        ServiceClient::setAccessTokenSource(&token);
        ServiceClient::isLoggedIn = true;
        ServiceClient::installAsOperationClient();
        LivePresence::clearForTesting();
        // Tests compare the request log from its first entry and take exact counts of it, so
        // entries of the previous test must be gone before the first query is sent.
        post("/__reset", Json::object());
        User u;
        // The same id as the token's userId claim and as createdByUserId in newContact.
        u.id = "me";
        u.role = "AGENT";
        user.user = u;
    }
    // The token is a member of this fixture and is about to be destroyed, so the static client has
    // to let go of its address here.
    void TearDown() override {
        ServiceClient::isLoggedIn = false;
        ServiceClient::clearAccessTokenSource(&token);
        ServiceClient::resetForTesting();
    }

    // Whether there is a body chooses the method: an empty Json object is still a POST of "{}",
    // while nullopt is a GET. The failed wait is reported with EXPECT because ASSERT needs a
    // function returning void. The reply is freed with deleteLater after its bytes have been
    // copied out.
    QByteArray http(const std::string& path, std::optional<Json> body) {
        QNetworkRequest request(QUrl(QString::fromStdString(base() + path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply* reply = body ? network.post(request, QByteArray::fromStdString(body->dump()))
                                    : network.get(request);
        EXPECT_TRUE(test::waitUntil([&] { return reply->isFinished(); }, 20s));
        const QByteArray bytes = reply->readAll();
        reply->deleteLater();
        return bytes;
    }
    // Posts to /__data set the keys they name and leave the others standing: contacts loaded first
    // are still there after a later post of "slow" or "fail". A key that should stop acting has to
    // be posted again with another value.
    void post(const std::string& path, const Json& body) { http(path, body); }
    struct Sent {
        std::string document;
        Json variables;
    };
    // Finds requests by the field's name followed by "(", in the order of the log. The bracket
    // keeps longer names out: "contact(" matches neither "contacts(" nor "contactsWithFilter(",
    // and as the search is case-sensitive it does not match "nonCrmUpsertContact(" either. A
    // request without variables gives an empty object.
    std::vector<Sent> requestsOf(const std::string& field) {
        std::vector<Sent> out;
        for (const auto& r : Json::parse(http("/__requests", std::nullopt).toStdString())) {
            // A log entry holds the request's body as text, so it needs a parse of its own after
            // the log itself has been parsed.
            const Json body = Json::parse(r["body"].get<std::string>());
            const std::string document = body["query"].get<std::string>();
            if (document.find(field + "(") != std::string::npos)
                out.push_back({document, body.value("variables", Json::object())});
        }
        return out;
    }
    // For checks that something was not sent or did not change: an absence gives waitUntil no
    // condition to wait for. The lambda fetches the log anew at each call, so progress can be seen
    // between two calls.
    void settle() {
        test::settleGraphQL(
            [this] { return Json::parse(http("/__requests", std::nullopt).toStdString()); });
    }
    // Keeps the log's order, which is why tests can take back() as the latest request.
    std::vector<Json> variablesOf(const std::string& field) {
        std::vector<Json> out;
        for (auto& sent : requestsOf(field))
            out.push_back(std::move(sent.variables));
        return out;
    }
    // The list's count selects the total alone, no contact fields.
    static bool isCount(const Sent& sent) {
        // Counts and pages both ask for contactsWithFilter, so the field's name cannot tell them
        // apart; the selected fields do.
        return sent.document.find("firstName") == std::string::npos;
    }
    // Gives the contacts c0 to c(count-1). With a Quinn at each multiple of 40, 3000 rows hold 75
    // of them, the first 500 hold 13 and 45 rows hold two, c0 and c40. The search tests count on
    // these numbers.
    void loadContacts(int count) {
        Json rows = Json::array();
        for (int i = 0; i < count; ++i)
            rows.push_back(contactRow(i));
        post("/__data", Json{{"contacts", rows}});
    }
    // The bloc gets plain pointers to the fixture's store, clock and user and must not outlive
    // them. A second call in the same test gives a bloc with an empty memory over the same store,
    // which is how the tests play a restart.
    std::unique_ptr<ContactBloc> contactBloc() {
        ContactBlocDeps d;
        d.storage = &fixture->store();
        d.clock = &clock;
        d.user = &user;
        return std::make_unique<ContactBloc>(std::move(d));
    }
};

TEST_F(ContactsWorld, SyncPagesThenPeriodicFetchWithTheExactVariables) {
    // Far more rows than are synchronised, so the stop at 500 is the synchronisation's own limit
    // and not the end of the data. Ten pages of 50 give the offsets 0 to 450 expected below.
    loadContacts(2000);
    auto bloc = contactBloc();
    bloc->add(LoadEvent{});
    bloc->add(StartSyncEvent{});
    // Store and list are waited for separately, since one can be complete before the other. These
    // waits run in real time; the fake clock stands still until it is advanced below.
    ASSERT_TRUE(test::waitUntil([&] { return fixture->store().getContacts().size() == 500; }, 60s));
    ASSERT_TRUE(test::waitUntil([&] { return bloc->shownContacts().size() == 500; }, 10s));
    std::vector<int64_t> offsets;
    std::vector<Json> counts;
    for (const auto& sent : requestsOf("contactsWithFilter")) {
        // Set aside so that `offsets` holds pages alone and can be compared as a whole.
        if (isCount(sent)) {
            counts.push_back(sent.variables);
            continue;
        }
        const Json& v = sent.variables;
        EXPECT_EQ(v["limit"], 50);
        EXPECT_TRUE(v["text"].is_null()) << v.dump();
        EXPECT_TRUE(v["filters"].is_null()) << v.dump();
        offsets.push_back(v["offset"].get<int64_t>());
    }
    // The load's count: no text, no page and no filter, only the total.
    const Json unbounded = {
        {"text", nullptr}, {"limit", nullptr}, {"offset", nullptr}, {"filters", nullptr}};
    // A vector of one element, so a second count during load or synchronisation would fail here.
    EXPECT_EQ(counts, std::vector<Json>{unbounded});
    EXPECT_EQ(offsets, (std::vector<int64_t>{0, 50, 100, 150, 200, 250, 300, 350, 400, 450}));
    // Fifteen minutes later, on the fake clock: the window's changes, twenty at a time.
    post("/__data", Json{{"contacts", Json::array({[] {
                              // An id outside the 2000 loaded rows, so finding it in the store
                              // proves that the periodic fetch brought it. Its updatedOn lies
                              // inside the window from 22:13:20 to 22:28:20, while its createdOn
                              // of 2024 lies outside, so it can match by its update time alone.
                              Json c = contactRow(5000);
                              c["updatedOn"] = "2023-11-14T22:20:00.000Z";
                              return c;
                          }()})}});
    clock.advance(900s);
    ASSERT_TRUE(
        test::waitUntil([&] { return fixture->store().getContactById("c5000").has_value(); }, 20s));
    std::vector<Json> periodic;
    // Each poll reads the whole log again, so the list is cleared first or the same requests would
    // pile up. The synchronisation and the count send null for their filters, which the is_object
    // test leaves out before "dateFilters" is looked for.
    const auto windowed = [&] {
        periodic.clear();
        for (const auto& v : variablesOf("contactsWithFilter"))
            if (v.contains("filters") && v["filters"].is_object() &&
                v["filters"].contains("dateFilters"))
                periodic.push_back(v);
        return periodic.size() == 2;  // the page with the one change, then the empty page
    };
    ASSERT_TRUE(test::waitUntil(windowed, 20s));
    // The offset moves on by the page size of 20 and not by the one row received. A short page
    // does not end the fetch; it takes an empty one.
    EXPECT_EQ(periodic[1]["offset"], 20);
    const Json window = periodic.back()["filters"]["dateFilters"];
    EXPECT_EQ(periodic.back()["limit"], 20);
    // Creation and update share the same window, so new contacts and changed ones are both asked
    // for.
    EXPECT_EQ(window["createdOnFromUtc"], window["updatedFromUtc"]);
    EXPECT_EQ(window["createdOnToUtc"], window["updatedToUtc"]);
    // The two ends lie 900 seconds apart, exactly as far as the clock was advanced.
    EXPECT_EQ(window["createdOnToUtc"], "2023-11-14T22:28:20.000Z");
    EXPECT_EQ(window["createdOnFromUtc"], "2023-11-14T22:13:20.000Z");
}

TEST_F(ContactsWorld, SearchIsLocalThenRemoteAndPagesFurther) {
    loadContacts(3000);
    auto bloc = contactBloc();
    // As the contacts page does on an empty store: load, then the first synchronisation, whose
    // pages join the loaded list.
    bloc->add(LoadEvent{});
    bloc->add(StartSyncEvent{});
    ASSERT_TRUE(test::waitUntil([&] { return bloc->shownContacts().size() == 500; }, 60s));
    // Every fortieth contact is a Quinn: 13 of the 500 loaded, 75 at the service.
    bloc->add(SearchEvent{"Quinn"});
    // Checked without a wait: the local matches have to be on the list by the time add returns,
    // with the loading flag already telling that the service's answer is still to come.
    EXPECT_EQ(bloc->shownContacts().size(), 13u);
    EXPECT_TRUE(bloc->isLoading());
    // One millisecond short of the 1200 ms pause. Settling gives a request sent too early time to
    // reach the log, without which the check below could pass merely by being quick. The single
    // millisecond afterwards then has to trigger the search.
    clock.advance(1199ms);
    settle();
    for (const auto& v : variablesOf("contactsWithFilter"))
        EXPECT_FALSE(v.contains("text") && v["text"] == "Quinn") << "asked before the pause";
    clock.advance(1ms);
    ASSERT_TRUE(test::waitUntil([&] { return !bloc->isLoading(); }, 20s));
    const auto searches = variablesOf("contactsWithFilter");
    ASSERT_FALSE(searches.empty());
    EXPECT_EQ(searches.back()["text"], "Quinn");
    EXPECT_EQ(searches.back()["limit"], 50);
    EXPECT_EQ(searches.back()["offset"], 0);
    // insert reports false for an id it already holds, so a contact found both locally and at the
    // service and listed twice is named in the message.
    std::set<std::string> ids;
    for (const auto& c : bloc->shownContacts())
        EXPECT_TRUE(ids.insert(c.id).second) << "repeated " << c.id;
    EXPECT_EQ(bloc->shownContacts().size(), 50u);  // the 13 local ones are among the 50
    // Counts the rows the service has given, not those shown from the store. The next page brings
    // the remaining 25 of the 75 Quinns, so the offset ends at 50 + 25 = 75.
    EXPECT_EQ(bloc->searchQueryPageOffset(), 50);
    bloc->add(LoadMoreEvent{});
    ASSERT_TRUE(test::waitUntil([&] { return bloc->searchQueryPageOffset() == 75; }, 20s));
    EXPECT_EQ(variablesOf("contactsWithFilter").back()["offset"], 50);

    // After a restart the list holds only the first hundred stored contacts in name order, so
    // the local search finds the three Quinns among them and the service's page follows.
    auto again = contactBloc();
    again->add(LoadEvent{});
    again->add(SearchEvent{"Quinn"});
    // The hundred names run from Name100000 to Name100099, which makes the three c0, c40 and c80.
    // They are also in the service's first page of Quinns, so the list grows to 50 and not to 53.
    EXPECT_EQ(again->shownContacts().size(), 3u);
    clock.advance(1200ms);
    ASSERT_TRUE(test::waitUntil([&] { return !again->isLoading(); }, 20s));
    EXPECT_EQ(again->shownContacts().size(), 50u);
}

TEST_F(ContactsWorld, OnlyTheLastTextIsAskedForAndAnOldAnswerNeverShows) {
    loadContacts(3000);
    // The delay passes in the sandbox, a process of its own, and so in real time: advancing the
    // fake clock does not shorten it. That leaves room for the second search to start before the
    // first is answered.
    post("/__data", Json{{"slow", {{"contactsWithFilter", 1500}}}});  // answers on their way
    auto bloc = contactBloc();
    bloc->add(LoadEvent{});
    bool quinnShownLate = false;
    bool secondSearchStarted = false;
    auto listening = bloc->contactStream().listen([&](const std::vector<Contact>& shown) {
        // Once true the flag stays true, so a Quinn that shows up in a single list and is gone in
        // the next is still caught. A look at the final list alone would miss it.
        for (const auto& c : shown)
            quinnShownLate = quinnShownLate || (secondSearchStarted && c.lastName == "Quinn");
    });
    // A string as text marks a search. The load's count sends null there and is left out, so the
    // size of the result is the number of searches.
    const auto searchedTexts = [&] {
        std::vector<std::string> texts;
        for (const auto& sent : requestsOf("contactsWithFilter"))
            if (sent.variables["text"].is_string())
                texts.push_back(sent.variables["text"].get<std::string>());
        return texts;
    };
    // Typed within the pause: one request, for the last text, 1,200 ms after it.
    for (const char* text : {"Qu", "Quin", "Quinn"}) {
        // On the fake clock the texts come at 0, 400 and 800 ms, and the loop ends at 1200. The
        // pause of "Qu" would be over just then and that of "Quin" at 1600, so both would be asked
        // for if a new text did not restart the pause. The further 800 ms reach 2000, which is
        // 1200 after "Quinn".
        bloc->add(SearchEvent{text});
        clock.advance(400ms);
    }
    clock.advance(800ms);
    ASSERT_TRUE(test::waitUntil([&] { return !searchedTexts().empty(); }, 10s));
    // A new search while the answer for "Quinn" is still on its way.
    secondSearchStarted = true;
    // The flag is set before the event because add can put out a list before it returns. Among the
    // names Name100000 to Name102999 this text fits c1 alone.
    bloc->add(SearchEvent{"Name100001"});
    clock.advance(1200ms);
    ASSERT_TRUE(test::waitUntil([&] { return searchedTexts().size() == 2; }, 10s));
    ASSERT_TRUE(test::waitUntil([&] { return !bloc->isLoading(); }, 20s));
    // The held-back answer for "Quinn" has to have had its chance to arrive before its absence
    // from the list means anything.
    settle();
    EXPECT_EQ(searchedTexts(), (std::vector<std::string>{"Quinn", "Name100001"}));
    EXPECT_FALSE(quinnShownLate);
    ASSERT_EQ(bloc->shownContacts().size(), 1u);
    EXPECT_EQ(bloc->shownContacts().front().id, "c1");
}

TEST_F(ContactsWorld, PagingAsksForTheNextPageWithTheExactVariables) {
    loadContacts(2000);
    auto bloc = contactBloc();
    bloc->add(LoadEvent{});
    bloc->add(StartSyncEvent{});
    ASSERT_TRUE(test::waitUntil([&] { return bloc->shownContacts().size() == 500; }, 60s));
    // Scrolled to the end of the synced 500: the count, then the next 50 after them.
    bloc->add(LoadMoreEvent{});
    ASSERT_TRUE(test::waitUntil([&] { return bloc->shownContacts().size() == 550; }, 20s));
    auto sent = requestsOf("contactsWithFilter");
    ASSERT_GE(sent.size(), 2u);
    // The last two entries are looked at by position, so the count has to come directly before the
    // page. The page's offset of 500 is the length of the list at that moment, and its filters are
    // an empty object where the synchronisation sends null.
    EXPECT_TRUE(isCount(sent[sent.size() - 2]));
    EXPECT_EQ(sent.back().variables, Json::parse(R"({"text":null,"limit":50,"offset":500,
                                                      "filters":{}})"));
    // Filtered paging goes on from what the filter fetched, with the same filters.
    bloc->add(UpdateContactFilters{{"CRM"}, {"Lead"}, {}});
    ASSERT_TRUE(test::waitUntil([&] { return bloc->filterPageOffset() == 50; }, 20s));
    bloc->add(LoadMoreEvent{});
    ASSERT_TRUE(test::waitUntil([&] { return bloc->filterPageOffset() == 100; }, 20s));
    EXPECT_EQ(bloc->shownContacts().size(), 100u);
    sent = requestsOf("contactsWithFilter");
    const Json filters = Json::parse(R"({"types":["CRM"],"entities":["Lead"]})");
    // The two filtered pages stand next to each other in the log, so no count was sent between
    // them, unlike in the unfiltered step above.
    EXPECT_EQ(sent[sent.size() - 2].variables,
              (Json{{"text", nullptr}, {"limit", 50}, {"offset", 0}, {"filters", filters}}));
    EXPECT_EQ(sent.back().variables,
              (Json{{"text", nullptr}, {"limit", 50}, {"offset", 50}, {"filters", filters}}));
}

TEST_F(ContactsWorld, FiltersSendTheirListsAndRestartShowsTheStoreFirst) {
    loadContacts(120);
    {
        // The inner block destroys this bloc before the restart, so the list shown afterwards can
        // come from the store alone.
        auto bloc = contactBloc();
        bloc->add(LoadEvent{});
        // The third list takes teams, and the id of the one given goes out twice: as
        // createdByUserIds and as teamIdList.
        bloc->add(UpdateContactFilters{{"CRM"}, {"Lead"}, {Team{"u1", "One"}}});
        ASSERT_TRUE(test::waitUntil([&] { return !bloc->isLoading(); }, 20s));
        const auto sent = variablesOf("contactsWithFilter").back();
        EXPECT_EQ(sent["filters"]["types"], Json::array({"CRM"}));
        EXPECT_EQ(sent["filters"]["entities"], Json::array({"Lead"}));
        EXPECT_EQ(sent["filters"]["createdByUserIds"], Json::array({"u1"}));
        EXPECT_EQ(sent["filters"]["teamIdList"], Json::array({"u1"}));
        bloc->add(UpdateContactFilters{{}, {}, {}});
        bloc->add(StartSyncEvent{});
        // With 120 contacts the synchronisation ends because the data runs out, well below its
        // limit of 500.
        ASSERT_TRUE(
            test::waitUntil([&] { return fixture->store().getContacts().size() == 120; }, 30s));
    }
    // Restart: the service is unreachable now, and the stored contacts show at once.
    post("/__data", Json{{"fail", Json::array({"contactsWithFilter", "usersV2List"})}});
    auto again = contactBloc();
    // No wait follows, so the list has to be filled from the store inside the add call itself.
    again->add(LoadEvent{});
    EXPECT_EQ(again->shownContacts().size(), 100u);  // two batches of 50, in name order
    EXPECT_EQ(again->shownContacts().front().firstName, "Name100000");
}

// The recipient search of a new message (Query::contacts): first or last name in any case or a
// number as typed, one page of 20, decoded as the product's Contact records; a failing search
// throws at once instead of leaving its caller waiting.
TEST_F(ContactsWorld, TheRecipientSearchMatchesNamesAndNumbersAndFailsOutright) {
    loadContacts(45);  // Name100000 Quinn, Name100001 Smith, ..., +15550000000 to +15550000044
    struct Case {
        std::string text;
        std::vector<std::string> ids;
    };
    // "NAME10001" fits Name100010 to Name100019 but not Name100001, which has one more zero before
    // its 1. "000004" is found anywhere in a number: in +15550000004 and in +15550000040 to
    // +15550000044. With "+1555" in front it no longer fits c4, whose number goes on with six
    // zeros.
    const Case cases[] = {
        {"quinn", {"c0", "c40"}},
        {"NAME10001", {"c10", "c11", "c12", "c13", "c14", "c15", "c16", "c17", "c18", "c19"}},
        {"000004", {"c4", "c40", "c41", "c42", "c43", "c44"}},
        {"+1555000004", {"c40", "c41", "c42", "c43", "c44"}},
        {"Zed", {}},
    };
    for (const auto& c : cases) {
        const auto found = test::runTask(graphql::Query::contacts(c.text), 20s);
        std::vector<std::string> ids;
        for (const auto& contact : found) {
            ids.push_back(contact.id);
            EXPECT_EQ(contact.phoneNumbers.size(), 1u) << contact.id;
        }
        EXPECT_EQ(ids, c.ids) << c.text;
    }
    // Every row matches "name": the first page of 20 only, with the names as stored.
    const auto page = test::runTask(graphql::Query::contacts("name"), 20s);
    ASSERT_EQ(page.size(), 20u);
    EXPECT_EQ(page.front().firstName, "Name100000");
    EXPECT_EQ(page.front().lastName, "Quinn");
    EXPECT_EQ(variablesOf("contacts").back(),
              (Json{{"text", "name"}, {"limit", 20}, {"offset", 0}}));

    post("/__data", Json{{"fail", Json::array({"contacts"})}});
    // Turns both ways of ending into a string, so runTask gets a result even when the search
    // throws. The lambda captures nothing and takes its text by value, which keeps the text in the
    // coroutine's frame across the co_await. "answered" does not contain the expected error and so
    // fails the check.
    const auto settled = [](std::string text) -> QCoro::Task<std::string> {
        try {
            co_await graphql::Query::contacts(std::move(text));
        } catch (const std::exception& error) {
            co_return error.what();
        }
        co_return "answered";
    };
    EXPECT_NE(test::runTask(settled("quinn"), 20s).find("contacts: internal error"),
              std::string::npos);
}

// The writers of product-stored contacts against the sandbox's rules (resolvers/contacts.js):
// the exact input each sends, the read-back of the first saved contact, and what a refusal or a
// failed request gives.
class NonCrmContactsWorld : public ContactsWorld {
protected:
    using Outcome = std::variant<Result<NonCrmValues>, std::string>;

    // The task's result, or the text of what it threw.
    static QCoro::Task<Outcome> settled(QCoro::Task<Result<NonCrmValues>> task) {
        // An exception of the task comes out where it is awaited, so the co_await has to stand
        // inside the try.
        try {
            co_return co_await std::move(task);
        } catch (const std::exception& error) {
            co_return std::string(error.what());
        }
    }
    // Takes over the task, which can be run once. A thrown error comes back as the string
    // alternative of Outcome and does not end the test.
    static Outcome run(QCoro::Task<Result<NonCrmValues>> task) {
        return test::runTask(settled(std::move(task)), 20s);
    }
    // Tells apart a success, a Failure and the text of a thrown error; the last two are reported,
    // and empty values let the test go on. A Success says that the service answered and not that
    // something was stored: contacts held back as duplicates and failed ids pass here too, so
    // callers have to look at successIds.
    static NonCrmValues saved(const Outcome& outcome) {
        const auto* result = std::get_if<Result<NonCrmValues>>(&outcome);
        if (!result || !std::holds_alternative<Success<NonCrmValues>>(*result)) {
            ADD_FAILURE() << "not saved: "
                          << (result ? resultMessage(*result) : std::get<std::string>(outcome));
            return {};
        }
        EXPECT_EQ(resultMessage(*result), "Contact created successfully");
        return std::get<Success<NonCrmValues>>(*result).data;
    }

    // First name, number and entity are the parts the tests vary. Last name, type and creator stay
    // the same, so two inputs with equal arguments are exact copies of each other.
    static graphql::InputNonCrmCreateContactInput newContact(const std::string& first,
                                                             const std::string& number,
                                                             const std::string& entity = "Local") {
        return graphql::InputNonCrmCreateContactInput(
            {.firstName = first,
             .lastName = "Lee",
             .phones =
                 std::vector<graphql::InputNonCrmPhoneNumbersInput>{
                     graphql::InputNonCrmPhoneNumbersInput({.name = "Main", .number = number})},
             .type = "Private",
             .entity = entity,
             .createdByUserId = "me"});
    }
    // What the service answers when the saved contact is read back.
    void answerReadBack(const std::string& id, const std::string& first) {
        // Has to be called before the save it is meant for, because the read-back happens within
        // that save. The answer hangs on the field alone and not on the requested id, and it stays
        // until the next call replaces it. Which id was asked for is therefore checked through
        // readBacks.
        post("/__data", Json{{"answers",
                              {{"contact",
                                {{"id", id},
                                 {"firstName", first},
                                 {"lastName", "Lee"},
                                 {"entity", "Local"},
                                 {"type", "Private"},
                                 {"phoneNumbers", Json::array({"+15550100"})},
                                 {"emails", Json::array()},
                                 {"updatedAt", "2024-01-01T00:00:00.000Z"}}}}}});
    }
    // One entry for each read-back, holding the id it asked for. Comparing the size before and
    // after a step tells whether the step read anything.
    std::vector<Json> readBacks() {
        std::vector<Json> out;
        for (const auto& sent : requestsOf("contact"))
            out.push_back(sent.variables);
        return out;
    }

    // The form and the review below write through the same service but differ in
    // allowPartialMatchContact: the form sends false, so similar contacts are held back, and the
    // review sends true.
    AddContactUseCase form{std::make_shared<NonCrmContactRepositoryImpl>(
        std::make_shared<ContactRemoteDataSourceImpl>())};
    ReviewMergeContactUseCase review{std::make_shared<ReviewMergeRepositoryImpl>(
        std::make_shared<ReviewMergeRemoteDataSourceImpl>())};
};

TEST_F(NonCrmContactsWorld, TheFormSavesExactlyWhatItIsGivenAndTheReviewAllowsSimilarContacts) {
    answerReadBack("local-1", "Ann");
    const auto ann = newContact("Ann", "+15550100");
    const auto first = saved(run(form.addContact(ann, false)));
    EXPECT_EQ(first.successIds, std::vector<std::string>{"local-1"});
    // The variables are compared as a whole, so a field that is missing, renamed or added fails
    // the test.
    const Json sent = requestsOf("nonCrmUpsertContact").back().variables;
    EXPECT_EQ(
        sent,
        (Json{{"input",
               {{"allowPartialMatchContact", false}, {"contacts", Json::array({ann.toJson()})}}}}));
    // The saved contact is read back into the store before the answer is given.
    EXPECT_EQ(readBacks(), (std::vector<Json>{Json{{"id", "local-1"}}}));
    const auto stored = fixture->store().getContactById("local-1");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->toContact().firstName, "Ann");

    // A user without CRM access stores the contact as Local, whatever the form said.
    const auto lead = newContact("Cy", "+15550300", "Lead");
    // This save takes the service's second id. The attempt held back below uses up none, which is
    // why Bea ends up as local-3.
    saved(run(form.addContact(lead, true)));
    Json local = lead.toJson();
    local["entity"] = "Local";
    EXPECT_EQ(requestsOf("nonCrmUpsertContact").back().variables["input"]["contacts"],
              Json::array({local}));

    // Another contact with Ann's number: the form is shown the similar contact, nothing saved.
    const auto similar = newContact("Bea", "+15550100");
    // `saved` accepts this because the service's answer is a Success. That nothing was stored
    // shows in the empty successIds, and the duplicate entry names Ann's local-1 as the contact
    // that stood in the way.
    const auto held = saved(run(form.addContact(similar, false)));
    EXPECT_EQ(held.successIds, std::vector<std::string>{});
    ASSERT_TRUE(held.partialDuplicateContacts && held.partialDuplicateContacts->size() == 1u);
    EXPECT_EQ(held.partialDuplicateContacts->front().contacts->front().id, "local-1");
    // Taken after the attempt that was held back, so the one read-back more expected below belongs
    // to the save from the review.
    const size_t readsBefore = readBacks().size();
    // After the review the user saves it anyway.
    answerReadBack("local-3", "Bea");
    const auto kept = saved(run(review.addContact(similar)));
    EXPECT_EQ(kept.successIds, std::vector<std::string>{"local-3"});
    EXPECT_EQ(requestsOf("nonCrmUpsertContact").back().variables,
              (Json{{"input",
                     {{"allowPartialMatchContact", true},
                      {"contacts", Json::array({similar.toJson()})}}}}));
    EXPECT_EQ(readBacks().size(), readsBefore + 1);
    // An exact copy is never saved, not even after a review.
    const auto copy = saved(run(review.addContact(ann)));
    EXPECT_EQ(copy.successIds, std::vector<std::string>{});
    EXPECT_EQ(copy.exactDuplicateContacts->size(), 1u);
}

TEST_F(NonCrmContactsWorld, UpdatesImportsAndTheMergesDeleteSendTheirInputs) {
    answerReadBack("local-1", "Ann");
    saved(run(form.addContact(newContact("Ann", "+15550100"), false)));
    const graphql::InputNonCrmUpdateContactInput renamed({
        .id = "local-1",
        .firstName = "Anne",
        .lastName = "Lee",
        .phones =
            std::vector<std::optional<graphql::InputNonCrmUpdatePhoneNumbersInput>>{
                graphql::InputNonCrmUpdatePhoneNumbersInput(
                    {.name = "Main", .number = "+15550100", .e164number = "+15550100"})},
        .type = "Shared",
        .entity = "Lead",
        .createdByUserName = "Me",
        .updatedByUserName = "Me",
    });
    const auto updated = saved(run(form.updateContact(renamed, true)));
    EXPECT_EQ(updated.successIds, std::vector<std::string>{"local-1"});
    // The expected input is made from the given one: the entity becomes Local, as the second
    // argument of updateContact was true, and the two user names are dropped because the client
    // does not send them. The rest, including the type Shared, has to go out unchanged.
    Json local = renamed.toJson();
    local["entity"] = "Local";
    local.erase("createdByUserName");
    local.erase("updatedByUserName");
    EXPECT_EQ(requestsOf("nonCrmUpdateContact").back().variables,
              (Json{{"input",
                     {{"allowPartialMatchContact", false}, {"contacts", Json::array({local})}}}}));
    // The merge's update allows partial matches; an unknown id is a failed one, not a success.
    const graphql::InputNonCrmUpdateContactInput unknown(
        {.id = "nobody",
         .firstName = "No",
         .lastName = "One",
         .phones =
             std::vector<std::optional<graphql::InputNonCrmUpdatePhoneNumbersInput>>{
                 graphql::InputNonCrmUpdatePhoneNumbersInput(
                     {.name = "Main", .number = "+15550999", .e164number = "+15550999"})},
         .entity = "Local"});
    const size_t readsBefore = readBacks().size();
    // Again a Success in form, with the unknown id in failedIds. With no id saved there is nothing
    // to read back, so the number of read-backs stays the same.
    const auto missed = saved(run(review.updateContact(unknown)));
    EXPECT_EQ(
        requestsOf("nonCrmUpdateContact").back().variables["input"]["allowPartialMatchContact"],
        true);
    EXPECT_EQ(missed.successIds, std::vector<std::string>{});
    ASSERT_TRUE(missed.failedIds && missed.failedIds->size() == 1u);
    EXPECT_EQ(missed.failedIds->front().error, "Contact not found");
    EXPECT_EQ(readBacks().size(), readsBefore);

    // The import sends every contact in one request, in order; only the first saved is read back.
    answerReadBack("local-2", "Dee");
    // The third entry has no phone number, so it is refused by itself while its neighbours are
    // saved. Its error carries the index 2, its place in this list counted from zero.
    const std::vector<graphql::InputNonCrmCreateContactInput> book = {
        newContact("Dee", "+15550401"), newContact("Eve", "+15550402"),
        graphql::InputNonCrmCreateContactInput({.firstName = "NoNumber", .entity = "Local"}),
        newContact("Fay", "+15550403")};
    auto importing = ImportContactRemoteDataSourceImpl().importContacts(book);
    const auto imported = saved(run(std::move(importing)));
    Json maps = Json::array();
    for (const auto& c : book)
        maps.push_back(c.toJson());
    EXPECT_EQ(requestsOf("nonCrmBulkImportContact").back().variables,
              (Json{{"input", {{"contacts", maps}}}}));
    // Ann holds local-1 and the updates took no id, so Dee, Eve and Fay get 2, 3 and 4. The
    // refused entry leaves no gap.
    EXPECT_EQ(imported.successIds, (std::vector<std::string>{"local-2", "local-3", "local-4"}));
    ASSERT_TRUE(imported.validationErrors && imported.validationErrors->size() == 1u);
    EXPECT_EQ(imported.validationErrors->front().indexOfContact, 2);
    EXPECT_EQ(readBacks().back(), (Json{{"id", "local-2"}}));
    EXPECT_EQ(readBacks().size(), readsBefore + 1);

    // The merge deletes the contact merged away.
    const auto deleted = test::runTask(review.deleteContact("local-3"), 20s);
    EXPECT_TRUE(std::holds_alternative<Success<bool>>(deleted));
    EXPECT_EQ(requestsOf("nonCrmDeleteContact").back().variables,
              (Json{{"input", {{"id", "local-3"}}}}));
    // The id is gone after the first delete, so the second has to be a Failure and not another
    // success.
    const auto again = test::runTask(review.deleteContact("local-3"), 20s);
    ASSERT_TRUE(std::holds_alternative<Failure>(again));
    EXPECT_EQ(resultMessage(again), "");  // the delete asks for `success` alone
}

TEST_F(NonCrmContactsWorld, RefusalsAndFailedRequestsAreNeverASave) {
    struct Case {
        Json data;
        std::string expected;  // a refusal's message, or what the failed request threw
        bool thrown;
    };
    const Json exists = Json::array({Json{{"code", "RECORD_EXISTS"}, {"message", "Exists"}}});
    // The three refusals differ in their list of errors: with an entry its message is given,
    // without a list the message is empty, and an empty list gives "Failed". The last case sets
    // refuseSave back to null, since the refusal of the case before would otherwise still be in
    // force, and makes the request itself fail, which throws.
    const Case cases[] = {
        {Json{{"refuseSave", Json{{"errors", exists}}}}, "Exists", false},
        {Json{{"refuseSave", Json::object()}}, "", false},
        {Json{{"refuseSave", Json{{"errors", Json::array()}}}}, "Failed", false},
        {Json{{"refuseSave", nullptr}, {"fail", Json::array({"nonCrmUpsertContact"})}},
         "nonCrmUpsertContact: internal error", true},
    };
    // A read-back answer is kept ready on purpose: if a refusal were taken for a save, local-1
    // would land in the store and the checks at the end would find it.
    answerReadBack("local-1", "Ann");
    for (const auto& c : cases) {
        post("/__data", c.data);
        const Outcome outcome = run(form.addContact(newContact("Ann", "+15550100"), false));
        if (c.thrown) {
            ASSERT_TRUE(std::holds_alternative<std::string>(outcome)) << c.data.dump();
            EXPECT_NE(std::get<std::string>(outcome).find(c.expected), std::string::npos)
                << std::get<std::string>(outcome);
        } else {
            const auto* result = std::get_if<Result<NonCrmValues>>(&outcome);
            ASSERT_TRUE(result && std::holds_alternative<Failure>(*result)) << c.data.dump();
            EXPECT_EQ(resultMessage(*result), c.expected) << c.data.dump();
        }
    }
    // The log is not reset between the cases, so this one check covers all four.
    EXPECT_TRUE(readBacks().empty());
    EXPECT_FALSE(fixture->store().getContactById("local-1").has_value());
}

// Adds the user and presence holders a colleagues list depends on. The presence holder listens to
// `feed`, so a test can put live events in directly without a socket. It also refers to the user
// bloc and the store, which fixes the order of building and of taking down.
class ColleaguesWorld : public ContactsWorld {
protected:
    BroadcastStream<bool> connectivity;
    BroadcastStream<graphql::MutationUserResult> ddi;
    BroadcastStream<graphql::PublishPresenceResult> feed;
    std::unique_ptr<UserBloc> userBloc;
    std::unique_ptr<PresenceBloc> presence;
    void SetUp() override {
        ContactsWorld::SetUp();
        UserBloc::Dependencies d;
        d.storage = &fixture->store();
        d.presenceService = std::make_shared<PresenceService>();
        d.isOnline = [] { return true; };
        d.connectivity = &connectivity;
        d.ddiUpdates = &ddi;
        // Does nothing, so the user bloc opens no real-time feeds of its own. The live fixture
        // opens them through its own subscription manager.
        d.initializeSubscriptions = []() -> QCoro::Task<> { co_return; };
        d.saveBackupCredentials = [](user::Credentials) -> QCoro::Task<> { co_return; };
        d.identifyUser = [](const User&) {};
        d.track = [](const std::string&) {};
        userBloc = std::make_unique<UserBloc>(std::move(d));
        presence = std::make_unique<PresenceBloc>(*userBloc, fixture->store(), feed);
    }
    // The presence holder was built on a reference to the user bloc, so it goes first. Both go
    // before the base lets go of the client's token source.
    void TearDown() override {
        presence.reset();
        userBloc.reset();
        ContactsWorld::TearDown();
    }
    // Takes the address of the current presence holder, so it must be called after set-up is
    // complete: the live fixture replaces that holder at the end of its own SetUp.
    std::unique_ptr<TeammateBloc> teammateBloc() {
        TeammateBlocDeps d;
        d.storage = &fixture->store();
        d.presence = presence.get();
        return std::make_unique<TeammateBloc>(std::move(d));
    }
};

TEST_F(ColleaguesWorld, PagesOfHundredCrossCheckedInFiftiesWithLiveEventsInOrder) {
    Json rows = Json::array();
    Json presenceOf = Json::object();
    for (int i = 0; i < 230; ++i) {
        rows.push_back(teammateRow(i));
        // The rows themselves say "available", so a busy colleague can only come from the
        // cross-check. t0 is available and t1 and t2 are busy, and so on in threes.
        presenceOf["t" + std::to_string(i)] = i % 3 ? "busy" : "available";
    }
    post("/__data", Json{{"teammates", rows}, {"presence", presenceOf}});
    auto bloc = teammateBloc();
    bloc->add(LoadTeammates{});
    ASSERT_TRUE(test::waitUntil([&] { return bloc->state().teammates.size() == 100; }, 20s));
    ASSERT_TRUE(
        test::waitUntil([&] { return variablesOf("userPresenceStatus").size() == 2; }, 20s));
    // Looked at before more pages are loaded: the first hundred colleagues make two full requests
    // of 50, while the last page holds just 30 colleagues and could not fill one.
    for (const auto& v : variablesOf("userPresenceStatus"))
        EXPECT_EQ(v["ids"].size(), 50u);
    // The cross-check reaches the list: t1 is busy at the service.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return bloc->state().teammates[1].presenceStatus ==
                   teammates::TeammatePresenceStatus::BUSY;
        },
        20s));
    // Each further page is asked for after the one before has arrived, so its offset is the length
    // of the list: 100, then 200. The third page ends the 230 with 30 rows.
    bloc->add(LoadMoreTeammates{});
    ASSERT_TRUE(test::waitUntil([&] { return bloc->state().teammates.size() == 200; }, 20s));
    bloc->add(LoadMoreTeammates{});
    ASSERT_TRUE(test::waitUntil([&] { return bloc->state().teammates.size() == 230; }, 20s));
    std::vector<int64_t> offsets;
    for (const auto& v : variablesOf("usersV2List")) {
        EXPECT_EQ(v["limit"], 100);
        offsets.push_back(v["offset"].get<int64_t>());
    }
    EXPECT_EQ(offsets, (std::vector<int64_t>{0, 100, 200}));
    // Live events for t0 arrive in order; the last one stands.
    for (const char* s : {"offline", "busy", "available", "offline"})
        feed.add([&] {
            graphql::PublishPresenceResult e;
            e.userId = "t0";
            e.statusType = s;
            e.status = s;
            return e;
        }());
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return bloc->state().teammates[0].presenceStatus ==
                   teammates::TeammatePresenceStatus::OFFLINE;
        },
        20s));
    // The store keeps the status capitalised, while the event carried "offline".
    EXPECT_EQ(fixture->store().teammatesDatabase()->find<teammates::RTeammate>("t0")->presence,
              "Offline");
    // A restart with the service failing shows the stored colleagues.
    post("/__data", Json{{"fail", Json::array({"usersV2List"})}});
    auto again = teammateBloc();
    std::vector<TeammateState> states;
    auto sub = again->listen([&](const TeammateState& s) { states.push_back(s); });
    again->add(LoadTeammates{});
    ASSERT_FALSE(states.empty());
    // The first state is the one that counts: it comes from the store within the add call, and the
    // failing request may bring others after it. It holds all 230 stored colleagues and not a
    // first page of 100.
    EXPECT_EQ(states.front().kind, TeammateStateKind::loaded);
    EXPECT_EQ(states.front().teammates.size(), 230u);
}

// The colleagues' live presence through the real-time simulator (scripts/world/appsync): the
// subscription manager opens its feeds against it, and each presence event published there
// travels the service's path (socket, the subscription's customer filter, the manager's stream,
// the presence holder) to the colleagues list and the store.
class LiveColleaguesWorld : public ColleaguesWorld {
protected:
    // Drops the listener it is given, so no lifecycle event reaches the manager during a test.
    class Lifecycle final : public DesktopLifecycleTracker {
    public:
        ListenerId addEventListener(Listener) override { return 1; }
        void removeEventListener(ListenerId) override {}
    };

    QTemporaryDir appsync;
    Lifecycle lifecycle;
    std::unique_ptr<SubscriptionManager> manager;

    static int appsyncPort() { return test::e2ePort(test::e2e_port::kAppSync); }
    // Start and stop pass the same arguments apart from the action. A failure is recorded here
    // with the script's output, and the result is returned as well so that SetUp can give up when
    // the simulator did not start.
    bool simulator(const QString& action) {
        QProcess p;
        p.start(test::worldScript("appsync/appsync"),
                {action, appsync.path(), QString::number(appsyncPort()), kApiKey});
        const bool finished = p.waitForFinished(300000);  // a first start installs its packages
        EXPECT_TRUE(finished && p.exitCode() == 0) << p.readAllStandardError().toStdString();
        return finished && p.exitCode() == 0;
    }
    // The "start" messages the simulator has received.
    int starts() { return test::appSyncFrames(appsync.path(), "start"); }

    void SetUp() override {
        ColleaguesWorld::SetUp();
        ASSERT_TRUE(simulator("start"));
        // Only the real-time endpoint changes: subscriptions go to the simulator, while queries
        // still go to the sandbox. Token source, login flag and operation client are set again
        // after the reset, as in the base fixture.
        ServiceClient::settings().realtimeEndpoint =
            "ws://127.0.0.1:" + std::to_string(appsyncPort()) + "/graphql/realtime";
        ServiceClient::resetForTesting();
        ServiceClient::setAccessTokenSource(&token);
        ServiceClient::isLoggedIn = true;
        ServiceClient::installAsOperationClient();
        // The live-call feed asks for the stored user's role.
        users::RUser me;
        me.id = "me";
        me.role = "AGENT";
        fixture->store().saveUser(me);
        SubscriptionManager::Dependencies deps;
        deps.accessTokenUsable = [] { return true; };
        deps.forceRefreshToken = []() -> QCoro::Task<bool> { co_return true; };
        deps.hasInternet = [] { return true; };
        deps.connectionStream = &connectivity;
        deps.lifecycle = &lifecycle;
        manager = SubscriptionManager::create(std::move(deps));
        auto opening = manager->initializeSubscriptions();
        // Both sides have to agree: the manager counts its feeds as open, and the simulator has
        // received their start messages. An event published before the subscription is known there
        // would have nobody to go to.
        ASSERT_TRUE(test::waitUntil(
            [&] {
                return manager->openFeeds() == SubscriptionManager::kFeedCount &&
                       starts() >= SubscriptionManager::kFeedCount;
            },
            30s))
            << "feeds=" << manager->openFeeds() << " starts=" << starts();
        // The presence holder listens to the live feed instead of the test's own stream.
        presence =
            std::make_unique<PresenceBloc>(*userBloc, fixture->store(), manager->presenceStream);
    }
    // The presence holder listens to the manager's stream and goes before it. The manager may be
    // null, because gtest calls TearDown even when an ASSERT ended SetUp early. The sockets are
    // counted while the simulator is still running, so they must have been closed by the client
    // and not by the server going away.
    void TearDown() override {
        presence.reset();
        if (manager)
            test::runTask(manager->dispose(), 10s);
        manager.reset();
        EXPECT_TRUE(
            test::waitUntil([] { return AppSyncSubscriptionClient::openSockets() == 0; }, 5s));
        simulator("stop");
        ColleaguesWorld::TearDown();
    }

    // The simulator's publish mutation of the presence feed.
    void publishPresence(const std::string& customerId, const std::string& userId,
                         const std::string& status) {
        // An AWSJSON argument is JSON passed as a string, so the payload is dumped to text first
        // and that text is escaped again when the whole body is dumped.
        const Json payload{{"customerId", customerId},
                           {"userId", userId},
                           {"statusType", status},
                           {"status", status}};
        const Json body{
            {"query",
             "mutation P($p: AWSJSON!) { publish_presenceSubscription(payload: $p) { userId } }"},
            {"variables", {{"p", payload.dump()}}}};
        QNetworkRequest request(QUrl(QString("http://127.0.0.1:%1/graphql").arg(appsyncPort())));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        request.setRawHeader("x-api-key", kApiKey);
        QNetworkReply* reply = network.post(request, QByteArray::fromStdString(body.dump()));
        // Waiting for the answer before returning keeps events in the order of the calls, which
        // the tests on order depend on.
        ASSERT_TRUE(test::waitUntil([&] { return reply->isFinished(); }, 10s));
        const QByteArray answer = reply->readAll();
        reply->deleteLater();
        // A GraphQL error can come with HTTP status 200, so the body is searched for it. A failed
        // ASSERT leaves this helper only; the calling test goes on.
        ASSERT_FALSE(answer.contains("\"errors\"")) << answer.toStdString();
    }
};

TEST_F(LiveColleaguesWorld, LiveEventsReachTheListAndTheStoreInOrderAndOutliveAnOlderPage) {
    Json rows = Json::array();
    Json presenceOf = Json::object();
    for (int i = 0; i < 10; ++i) {
        rows.push_back(teammateRow(i));  // each page says "available"
        presenceOf["t" + std::to_string(i)] = "available";
    }
    post("/__data", Json{{"teammates", rows}, {"presence", presenceOf}});
    auto bloc = teammateBloc();
    using Status = teammates::TeammatePresenceStatus;
    std::vector<Status> seen;  // t0's status in every list shown, repeats folded
    auto listening = bloc->listen([&](const TeammateState& s) {
        // Later lines read index 0, so lists that are empty or start with another colleague are
        // passed over.
        if (s.teammates.empty() || s.teammates[0].id != "t0")
            return;
        // Lists also go out for changes to other colleagues. Without folding, each of those would
        // add t0's unchanged status and the exact sequence could not be compared.
        if (seen.empty() || seen.back() != s.teammates[0].presenceStatus)
            seen.push_back(s.teammates[0].presenceStatus);
    });
    bloc->add(LoadTeammates{});
    ASSERT_TRUE(test::waitUntil([&] { return bloc->state().teammates.size() == 10; }, 20s));
    ASSERT_TRUE(test::waitUntil([&] { return !variablesOf("userPresenceStatus").empty(); }, 20s));

    // Another company's event is not this user's to see: the feed filters it out.
    publishPresence("other-company", "t1", "busy");
    for (const char* status : {"offline", "busy", "available", "offline"})
        publishPresence("cust", "t0", status);
    // Five states: the "available" of the loaded page and the four events.
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() >= 5; }, 20s))
        << "t0 went through " << seen.size() << " states";
    const std::vector<Status> live{Status::AVAILABLE, Status::OFFLINE, Status::BUSY,
                                   Status::AVAILABLE, Status::OFFLINE};
    EXPECT_EQ(seen, live);
    EXPECT_EQ(bloc->state().teammates[1].presenceStatus, Status::AVAILABLE);
    EXPECT_EQ(fixture->store().teammatesDatabase()->find<teammates::RTeammate>("t0")->presence,
              "Offline");

    // A page asked for before the next event and answered after it (the sandbox holds its
    // answer back) is older than the event: its "available" replaces the live value neither on
    // the list nor in the store. The presence service itself agrees with the event.
    presenceOf["t0"] = "busy";
    post("/__data", Json{{"presence", presenceOf}, {"slow", {{"usersV2List", 1500}}}});
    const size_t pagesBefore = variablesOf("usersV2List").size();
    const size_t checksBefore = variablesOf("userPresenceStatus").size();
    bloc->add(RefreshTeammates{});
    // The page request must have reached the sandbox before the event is published, otherwise the
    // page would not be the older of the two.
    ASSERT_TRUE(
        test::waitUntil([&] { return variablesOf("usersV2List").size() > pagesBefore; }, 20s));
    publishPresence("cust", "t0", "busy");
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() >= 6; }, 20s));
    // The page's answer and the cross-check that follows it.
    ASSERT_TRUE(test::waitUntil(
        [&] { return variablesOf("userPresenceStatus").size() > checksBefore; }, 20s));
    // Lets the answer to that cross-check come in as well, so a late change to t0 would still be
    // recorded in `seen`.
    settle();
    auto withBusy = live;
    withBusy.push_back(Status::BUSY);
    // Had the late page won even briefly, an "available" would follow the busy here, although the
    // cross-check might have put the final status right again.
    EXPECT_EQ(seen, withBusy);
    // A refresh brings the same ten colleagues again, and they must not be appended to the list.
    EXPECT_EQ(bloc->state().teammates.size(), 10u);
    EXPECT_EQ(fixture->store().teammatesDatabase()->find<teammates::RTeammate>("t0")->presence,
              "Busy");
}

}  // namespace
}  // namespace vennari
