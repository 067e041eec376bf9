// The contact model's JSON rules, the contacts list's data layer (full, periodic and filtered
// fetches, the first-synchronisation rule, the store reads, delete answers) and the CRM deep
// link rule, over a recording fake of the contact service and a real local store.
#include <gtest/gtest.h>

#include "app/app_storage/generated/records/contacts.h"
#include "app/features/contacts/data/contact_deeplink.h"
#include "app/features/contacts/data/contact_repository_impl.h"
#include "tests/app/features/contacts/contacts_fakes.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;

TEST(ContactModelTest, PhoneNumbersFallBackToTheTypedPhones) {
    struct Case {
        const char* json;
        std::vector<std::string> numbers;
        size_t phones;
    };
    // A filled phoneNumbers wins over phones; an absent or empty one is built from them. An entry
    // without a number, or a null entry, still yields an empty string, so the numbers match the
    // phones one for one.
    const Case cases[] = {
        {R"({"id":"1","phones":[{"name":"Main","number":"0201"},{"name":"Other"}]})",
         {"0201", ""},
         2},
        {R"({"id":"1","phoneNumbers":["1","2"],"phones":[{"number":"9"}]})", {"1", "2"}, 1},
        {R"({"id":"1","phoneNumbers":[]})", {}, 0},
        {R"({"id":"1","phoneNumbers":[],"phones":[null]})", {""}, 1},
    };
    for (const auto& c : cases) {
        const auto model = ContactModel::fromJson(Json::parse(c.json));
        EXPECT_EQ(model.values.phoneNumbers, c.numbers) << c.json;
        // An absent phones list is counted as size 0, so the table needs no separate case for it.
        EXPECT_EQ(model.values.phones.value_or(decltype(model.values.phones)::value_type{}).size(),
                  c.phones)
            << c.json;
    }
}

TEST(ContactModelTest, WritesOnlyWhatIsSetAndRejectsWrongKinds) {
    const auto model = ContactModel::fromJson(Json::parse(R"({"id":"7"})"));
    std::vector<std::string> keys;
    // Kept in a local so that it outlives the loop over its items.
    const Json written = model.toJson();
    for (const auto& [k, v] : written.items())
        keys.push_back(k);
    // The two lists and updatedAt are written although the input had only an id, while unset
    // fields such as the first name and phones are left out.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "phoneNumbers", "emails", "updatedAt"}));
    const auto typed =
        ContactModel::fromJson(Json::parse(R"({"id":"7","phones":[{"number":"1"}]})"));
    EXPECT_EQ(typed.toJson()["phones"], Json::parse(R"([{"number":"1"}])"));
    // One input for each rule: the id is required, it must be a string, phones must be a list, and
    // each email must be a string.
    for (const char* bad : {R"({"firstName":"x"})", R"({"id":3})", R"({"id":"1","phones":"x"})",
                            R"({"id":"1","emails":[1]})"})
        EXPECT_THROW(ContactModel::fromJson(Json::parse(bad)), JsonConversionError) << bad;
}

TEST(ContactDeeplinkTest, OnlyWebAddressesAreOpened) {
    // Pairs of input and expected result. Spaces around the address are cut and the scheme is
    // matched in any case but returned as written. A scheme with nothing after it, or an address
    // without a scheme, gives nothing.
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {"https://crm.example.com/lead/1", "https://crm.example.com/lead/1"},
        {" HTTP://crm.example.com/x ", "HTTP://crm.example.com/x"},
        {"javascript:alert(1)", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"vennari://call?number=1", std::nullopt},
        {"https:", std::nullopt},
        {"crm.example.com/lead", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(openableDeeplink(in), out) << in.value_or("(none)");
}

// These tests call the repository directly, without a bloc or clock: rows go into the fake,
// collect() runs a fetch to its end, and the checks compare the pages, the recorded requests and
// the store.
class ContactsData : public ::testing::Test {
protected:
    test::StoreFixture fixture;
    std::shared_ptr<test::FakeContactService> service =
        std::make_shared<test::FakeContactService>();
    // Declared after the store and the service, because members are initialised in this order and
    // the repository is built on them.
    std::shared_ptr<ContactRepositoryImpl> repo = makeContactRepository(
        fixture.store(), [this] { return std::shared_ptr<ContactService>(service); });

    void SetUp() override { ServiceClient::isLoggedIn = true; }
    void TearDown() override { ServiceClient::isLoggedIn = false; }

    // Counting from 1000 gives every name the same number of digits, so name order equals number
    // order.
    void serve(int count, const std::string& type = "CRM") {
        for (int i = 0; i < count; ++i)
            service->rows.push_back(test::contactRow(
                "c" + std::to_string(i), "First" + std::to_string(1000 + i), "Last", type));
    }
    // runTask returns only when the fetch has finished, so the sink's reference to the local pages
    // stays valid and the result is complete.
    std::vector<std::vector<Contact>> collect(
        const std::function<QCoro::Task<>(ContactSink)>& run) {
        std::vector<std::vector<Contact>> pages;
        test::runTask(run([&pages](std::vector<Contact> p) { pages.push_back(std::move(p)); }));
        return pages;
    }
    std::vector<int64_t> offsets() const {
        std::vector<int64_t> out;
        for (const auto& r : service->requests)
            out.push_back(r.offset);
        return out;
    }
};

TEST_F(ContactsData, FullSynchronisationPagesUntilEmptyOrTenRequests) {
    struct Case {
        int served;
        std::vector<int64_t> offsets;
        std::vector<size_t> pageSizes;  // the last one is the closing empty page
        int64_t stored;
    };
    // With 120 rows, the short page of 20 does not end the run; the empty page at offset 150 does.
    // With 1000 rows, it stops after ten requests and 500 contacts, and the closing empty page
    // comes without a request, so there are eleven pages for ten offsets.
    const Case cases[] = {
        {120, {0, 50, 100, 150}, {50, 50, 20, 0}, 120},
        {1000,
         {0, 50, 100, 150, 200, 250, 300, 350, 400, 450},
         {50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 0},
         500},
        {0, {0}, {0}, 0},
    };
    for (const auto& c : cases) {
        // Rows, requests and store are all reset, since the fixture serves every case of the
        // table.
        service->rows.clear();
        service->requests.clear();
        fixture.store().contactsDatabase()->write(
            [&] { fixture.store().contactsDatabase()->removeAll<RContact>(); });
        serve(c.served);
        const auto pages =
            collect([&](ContactSink s) { return repo->fetchContactsWithFilters(s); });
        std::vector<size_t> sizes;
        for (const auto& p : pages)
            sizes.push_back(p.size());
        EXPECT_EQ(offsets(), c.offsets) << c.served;
        EXPECT_EQ(sizes, c.pageSizes) << c.served;
        EXPECT_EQ(fixture.store().getContacts().size(), c.stored) << c.served;
        EXPECT_FALSE(repo->remote().isLoadingMore());
        for (const auto& r : service->requests) {
            EXPECT_EQ(r.limit, 50);
            EXPECT_FALSE(r.filters);
            EXPECT_FALSE(r.text);
        }
    }
}

TEST_F(ContactsData, AFailedPageEndsTheSyncAfterStoringWhatCame) {
    serve(120);
    // Position 1 is the second request, at offset 50. The caller still gets the closing empty
    // page, nothing is retried, and the first 50 contacts stay stored.
    service->fail = {1};
    const auto pages = collect([&](ContactSink s) { return repo->fetchContactsWithFilters(s); });
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].size(), 50u);
    EXPECT_TRUE(pages[1].empty());
    EXPECT_EQ(fixture.store().getContacts().size(), 50);
}

TEST_F(ContactsData, PeriodicFetchSendsOnlyTheWindowInPagesOfTwenty) {
    serve(45);
    // The four window strings are passed on unchanged and in order. The 45 rows come as 20, 20 and
    // 5, and the request at offset 60 brings the empty page that ends the run.
    const auto pages = collect(
        [&](ContactSink s) { return repo->fetchContactPeriodically("a", "b", "c", "d", s); });
    EXPECT_EQ(offsets(), (std::vector<int64_t>{0, 20, 40, 60}));
    EXPECT_EQ(pages.back().size(), 0u);
    const auto& f = service->requests.front().filters;
    ASSERT_TRUE(f && f->dateWindow);
    EXPECT_EQ(*f->dateWindow, (std::array<std::string, 4>{"a", "b", "c", "d"}));
    EXPECT_TRUE(f->types.empty() && f->entities.empty());
}

TEST_F(ContactsData, StarterFilteredFetchAsksForProductContactsAndCountsThePage) {
    serve(7, "Private");
    // The service claims 999, but the total reported is 7, the rows on the page: the starter fetch
    // does not use the service's own total.
    service->totalOverride = 999;
    const auto pages = collect([&](ContactSink s) {
        return repo->fetchContactWithMoreFilters(0, {}, {"u1"}, {"Lead"}, true, 50, std::nullopt,
                                                 {}, s);
    });
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(repo->remote().totalCount(), 7);
    const auto& r = service->requests.front();
    // No search text was given, and it is sent as an empty string.
    EXPECT_EQ(r.text, "");
    // The starter flag sets the types itself, although none were asked for, and drops the "Lead"
    // entity that was.
    EXPECT_EQ(r.filters->types, (std::vector<std::string>{"Private", "Shared"}));
    EXPECT_TRUE(r.filters->entities.empty());
    EXPECT_EQ(r.filters->createdByUserIds, (std::vector<std::string>{"u1"}));
    // An empty answer is one empty page with total 0; a failure is no page at all.
    service->rows.clear();
    EXPECT_EQ(collect([&](ContactSink s) {
                  return repo->fetchContactWithMoreFilters(0, {}, {}, {}, false, 50, "x", {}, s);
              }).size(),
              1u);
    EXPECT_EQ(repo->remote().totalCount(), 0);
    // Makes the next request fail. The caller can tell a failure, which gives no page, from an
    // empty answer, which gives one empty page; the loading flag is cleared after it as well.
    service->fail = {service->requests.size()};
    EXPECT_TRUE(collect([&](ContactSink s) {
                    return repo->fetchContactWithMoreFilters(0, {}, {}, {}, false, 50, "x", {}, s);
                }).empty());
    EXPECT_FALSE(repo->remote().isLoadingMore());
}

TEST_F(ContactsData, FirstSynchronisationKeepsOrReplacesTheStoreByPlan) {
    struct Case {
        const char* storedType;  // nullptr: empty store
        bool starter;
        bool synced;  // this sign-in's first synchronisation has run before
        bool fetches;
    };
    // The store is kept only when this sign-in has synchronised and the stored contact fits the
    // plan: CRM for the full plan, Private for the starter plan. An empty store is fetched again
    // even with the mark set.
    const Case cases[] = {
        {"CRM", false, true, false},
        {"Private", true, true, false},
        {"CRM", true, true, true},
        {"Private", false, true, true},
        {nullptr, false, true, true},
        {nullptr, true, true, true},
        // Stored without a synchronisation (a call's contact looked up by its id).
        {"CRM", false, false, true},
        {"Private", true, false, true},
        {nullptr, false, false, true},
    };
    for (const auto& c : cases) {
        auto& store = fixture.store();
        store.contactsDatabase()->write([&] { store.contactsDatabase()->removeAll<RContact>(); });
        setContactsSyncedOnce(store, c.synced);
        service->requests.clear();
        service->rows.clear();
        serve(3, c.starter ? "Shared" : "CRM");
        if (c.storedType) {
            Contact old;
            old.id = "old";
            old.type = c.storedType;
            store.saveContacts({toRContact(old)});
        }
        // A new use case for each row of the table, so only the store and its mark carry the state
        // being tested.
        ContactSyncUseCase sync(repo, store);
        collect([&](ContactSink s) { return sync.initialFetchContacts(c.starter, s); });
        const std::string label = std::string(c.storedType ? c.storedType : "empty") +
                                  (c.starter ? " starter" : " full") +
                                  (c.synced ? " synced" : " unsynced");
        EXPECT_EQ(!service->requests.empty(), c.fetches) << label;
        // The old contact survives only if there was one and nothing was fetched; a fetch replaces
        // the store and does not add to it.
        EXPECT_EQ(store.getContactById("old").has_value(), !c.fetches && c.storedType) << label;
        // The starter plan gets its contacts with a single request filtered by type, not with the
        // paged run of the full plan.
        if (c.fetches && c.starter) {
            ASSERT_EQ(service->requests.size(), 1u) << label;
            EXPECT_EQ(service->requests[0].filters->types,
                      (std::vector<std::string>{"Private", "Shared"}));
        }
    }
}

TEST_F(ContactsData, StoreIsReadInTwoBatchesOfFiftyInNameOrder) {
    std::vector<RContact> records;
    for (int i = 0; i < 130; ++i) {
        Contact c;
        c.id = "s" + std::to_string(i);
        // Names fall as ids rise, from N1129 for s0 to N1000 for s129. Reading in the order of
        // saving would therefore give the wrong first name.
        c.firstName = "N" + std::to_string(1000 + 129 - i);
        records.push_back(toRContact(c));
    }
    fixture.store().saveContacts(records);
    ContactLocalDataSourceImpl local(fixture.store());
    const auto batches = local.getContacts();
    // Of 130 contacts only the first 100 by name are read, so the last one is N1099 and the other
    // 30 are left out.
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].size(), 50u);
    EXPECT_EQ(batches[0].front().firstName, "N1000");
    EXPECT_EQ(batches[1].back().firstName, "N1099");
}

TEST_F(ContactsData, DeleteAnswersBecomeSuccessOrFailure) {
    struct Case {
        bool success;
        std::optional<std::vector<std::string>> errors;
        bool ok;
        std::string message;
    };
    // A missing error list gives an empty message and an empty list gives "Failed". An error's
    // text comes back whole, with its JSON still inside.
    const Case cases[] = {
        {true, std::nullopt, true, "Contact deleted successfully"},
        {false, std::nullopt, false, ""},
        {false, std::vector<std::string>{}, false, "Failed"},
        {false, std::vector<std::string>{"nope {\"details\":\"x\"}"}, false,
         "nope {\"details\":\"x\"}"},
    };
    for (const auto& c : cases) {
        service->deleteAnswer = {};
        service->deleteAnswer.success = c.success;
        if (c.errors) {
            // Creates the list even when the case has no messages in it, which keeps an empty list
            // apart from a missing one.
            service->deleteAnswer.errors.emplace();
            for (const auto& m : *c.errors) {
                graphql::ResultError e{};
                e.message = m;
                service->deleteAnswer.errors->push_back(e);
            }
        }
        const auto result = test::runTask(repo->deleteContact("id"));
        EXPECT_EQ(std::holds_alternative<Success<bool>>(result), c.ok) << c.message;
        EXPECT_EQ(resultMessage(result), c.message);
    }
}

}  // namespace
}  // namespace vennari
