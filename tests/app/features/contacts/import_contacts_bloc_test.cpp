// The address-book import's state holders: which contacts are listed, searched and ticked, the
// letter index, the service's inputs built from address-book contacts, and how the import's
// answers (in batches of 50) end: every outcome ends the progress, a failed or throwing import
// with its error.
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/features/contacts/bloc/import_contacts_bloc.h"
#include "tests/platform/address_book/fake_address_book.h"
#include "tests/support/qt_wait.h"

namespace vennari::import_test {
namespace {

using platform::AddressBookContact;
using Status = EImportContactStatus;

AddressBookContact person(const char* id, const char* first, const char* last,
                          std::vector<platform::AddressBookPhone> phones = {}) {
    AddressBookContact c;
    c.id = id;
    c.firstName = first;
    c.lastName = last;
    c.displayName = std::string(first) + (first[0] && last[0] ? " " : "") + last;
    c.phones = std::move(phones);
    return c;
}

std::vector<AddressBookContact> book() {
    auto company = person("c0", "", "");
    company.displayName = "Acme Supplies";
    company.organizations = {{"Acme Supplies", "Stores"}};
    return {person("c1", "aaron", "Nophone"), company,
            person("c2", "Bianca", "Brandt", {{"+1 (512) 555-0142", "mobile"}}),
            person("c3", "Bruno", "", {{"5125550199", "work"}}),
            person("c4", "Delia", "Dunmore", {{"+44 20 7946 0018", "main"}})};
}

std::vector<std::string> idsOf(const std::vector<AddressBookContact>& contacts) {
    std::vector<std::string> ids;
    for (const auto& c : contacts)
        ids.push_back(c.id);
    return ids;
}

TEST(ImportContactsBlocTest, ListsNamedContactsSearchesAndKeepsTicksAcrossSearches) {
    auto fake = std::make_shared<test::FakeAddressBook>(book());
    fake->later = true;
    ImportContactsBloc bloc(fake);
    EXPECT_EQ(bloc.state().kind, addressbook::Kind::loading);
    bloc.add(addressbook::LoadContactsEvent{});
    ASSERT_TRUE(test::waitUntil([&] { return bloc.state().kind == addressbook::Kind::loaded; }));
    EXPECT_EQ(idsOf(bloc.state().contacts), (std::vector<std::string>{"c1", "c2", "c3", "c4"}))
        << "a contact with neither name is not listed";
    EXPECT_EQ(bloc.letterPosition("A"), 0) << "the letter is the upper-cased first character";
    EXPECT_EQ(bloc.letterPosition("B"), 1);
    EXPECT_EQ(bloc.letterPosition("D"), 3);
    EXPECT_EQ(bloc.letterPosition("Z"), std::nullopt);

    const auto search = [&](const char* query) {
        bloc.add(addressbook::SearchContactsEvent{query});
        EXPECT_TRUE(
            test::waitUntil([&] { return bloc.state().kind == addressbook::Kind::loaded; }));
        return idsOf(bloc.state().contacts);
    };
    EXPECT_EQ(search("B"), (std::vector<std::string>{"c2", "c3"})) << "any case";
    EXPECT_EQ(search("555-01"), (std::vector<std::string>{"c2"})) << "a number as stored";
    EXPECT_EQ(search("zz"), std::vector<std::string>{});

    // Ticking in a filtered list keeps the filter; clearing the search keeps the tick.
    search("bru");
    bloc.add(addressbook::SelectSingleContactEvent{bloc.state().contacts, "c3"});
    ASSERT_TRUE(test::waitUntil([&] { return bloc.selectedIds().count("c3") == 1; }));
    EXPECT_EQ(idsOf(bloc.state().contacts), (std::vector<std::string>{"c3"}));
    EXPECT_EQ(search("").size(), 4u);
    bloc.add(addressbook::SelectSingleContactEvent{bloc.state().contacts, "c1"});
    ASSERT_TRUE(test::waitUntil([&] { return bloc.selectedIds().size() == 2; }));
    EXPECT_EQ(idsOf(bloc.selectedContacts()), (std::vector<std::string>{"c3", "c1"}));
    bloc.add(addressbook::RemoveSingleContactEvent{bloc.state().contacts, "c3"});
    ASSERT_TRUE(test::waitUntil([&] { return bloc.selectedIds().size() == 1; }));
    EXPECT_EQ(idsOf(bloc.selectedContacts()), (std::vector<std::string>{"c1"}));
    bloc.close();

    // A book that cannot be read, answering at once or later from the loop as the desktop's
    // does (a late answer once wrote into freed memory: valgrind and the sanitizers see it).
    for (const bool later : {false, true}) {
        SCOPED_TRACE(later ? "later" : "at once");
        auto unreadable = std::make_shared<test::FakeAddressBook>(
            std::vector<AddressBookContact>{}, "the address book could not be read: no service");
        unreadable->later = later;
        ImportContactsBloc broken(unreadable);
        broken.add(addressbook::LoadContactsEvent{});
        ASSERT_TRUE(
            test::waitUntil([&] { return broken.state().kind == addressbook::Kind::error; }));
        EXPECT_EQ(broken.state().message, "The address book cannot be read")
            << "the reason goes to the log";
        EXPECT_TRUE(broken.state().contacts.empty());
        broken.close();
    }
}

TEST(ImportContactsBlocTest, InputsTakeTheLabelledPhonesTheirCountryAndTheHomeAddress) {
    auto uk = person("u", "Alma", "Britton",
                     {{"+1 (512) 555-0101", "mobile"},
                      {"+44 20 7946 0018", "main"},
                      {"", "other"},
                      {"+1 512 555 0177", "other"},
                      {"+15125550100", "work"}});
    uk.emails = {"", "alma@example.test"};
    uk.organizations = {{"", "Sales"}, {"Britton Ltd", "Ops"}};
    uk.addresses = {
        {"work", "9 Dock St, Leeds", "9 Dock St", "Leeds", "LS1"},
        {"home", "1 Harbour Road, Leeds, LS2 4AP", "1 Harbour Road", "Leeds", "LS2 4AP"}};
    const auto inputs = ChooseContactBloc::getSelectedContacts(
        {uk, person("w", "Ada", "Workline", {{"+15125550100", "work"}}), person("n", "Aaron", "")},
        EContactImportType::eShareWithOrg);
    ASSERT_EQ(inputs.size(), 3u);
    const auto alma = inputs[0].toJson();
    ASSERT_EQ(alma["phones"].size(), 3u) << alma.dump();
    EXPECT_EQ(alma["phones"][0]["name"], "Primary phone");
    EXPECT_EQ(alma["phones"][0]["e164number"], "+442079460018");
    EXPECT_EQ(alma["phones"][0]["number"], "2079460018");
    EXPECT_EQ(alma["phones"][1]["name"], "Mobile phone");
    EXPECT_EQ(alma["phones"][2]["name"], "Other phone");
    EXPECT_EQ(alma["phones"][2]["number"], "5125550177") << "the first non-empty other number";
    EXPECT_EQ(alma["countryCode"], "GB") << "from the main number, the first one taken";
    EXPECT_EQ(alma["type"], "Shared");
    EXPECT_EQ(alma["entity"], "Local");
    EXPECT_EQ(alma["title"], "");
    EXPECT_EQ(alma["emailAddress"], "alma@example.test");
    EXPECT_EQ(alma["company"], "Britton Ltd");
    EXPECT_EQ(alma["department"], "Sales");
    EXPECT_EQ(alma["address"], (Json{{"address1", "1 Harbour Road, Leeds, LS2 4AP"},
                                     {"address2", "1 Harbour Road"},
                                     {"city", "Leeds"},
                                     {"zipCode", "LS2 4AP"}}));
    const auto ada = inputs[1].toJson();
    EXPECT_EQ(ada["phones"], Json::array()) << "a work number is not imported";
    EXPECT_EQ(ada["countryCode"], "");
    EXPECT_EQ(inputs[2].toJson()["address"],
              (Json{{"address1", ""}, {"address2", ""}, {"city", ""}, {"zipCode", ""}}));
}

struct ImportCase {
    const char* name;
    size_t ticked;
    std::function<Result<NonCrmValues>(size_t batch)> answer;
    std::vector<Status> statuses;
    const char* text;  // the last state's
    size_t notImported;
    std::vector<size_t> batches;  // contacts per import sent
};

Result<NonCrmValues> answerOf(const char* json) {
    return Success<NonCrmValues>{NonCrmValues::fromJson(Json::parse(json)), "ok"};
}

TEST(ChooseContactBlocTest, EveryImportEndsAndSaysWhatDidNotGoIn) {
    const ImportCase cases[] = {
        {"all in",
         5,
         [](size_t) { return answerOf(R"({"successIds":["a","b"]})"); },
         {Status::eInProgress, Status::eSuccess},
         ChooseContactBloc::kImported,
         0,
         {5}},
        {"two of five failed",
         5,
         [](size_t) {
             return answerOf(R"({"successIds":["a","b","c"],"failedIds":[
                 {"contact":{"id":"","firstName":"F1"}},{"contact":{"id":"","firstName":"F2"}}]})");
         },
         {Status::eInProgress, Status::eSuccess, Status::eFailure},
         "Could not import 2 contact(s) as mandatory fields were missing.",
         2,
         {5}},
        {"sixty in two imports, one row refused",
         60,
         [](size_t batch) {
             return batch == 0 ? answerOf(R"({"successIds":["a"]})")
                               : answerOf(R"({"successIds":["b"],"failedIds":[
                                     {"contact":{"id":"","firstName":"Refused"}}]})");
         },
         {Status::eInProgress, Status::eSuccess, Status::eFailure},
         "Could not import 1 contact(s) as mandatory fields were missing.",
         1,
         {50, 10}},
        {"all duplicates",
         2,
         [](size_t) {
             return answerOf(R"({"successIds":[],"exactDuplicateContacts":[
                 {"contacts":[{"id":"d1"}]},{"contacts":[{"id":"d2"},{"id":"d3"}]}]})");
         },
         {Status::eInProgress, Status::eExactMatch},
         "Could not import 2 contact(s) as they were detected as duplicate contacts.",
         3,
         {2}},
        {"refused rows are told also when others went in",
         4,
         [](size_t) {
             return answerOf(R"({"successIds":["a","b"],"failedIds":[
                 {"contact":{"id":"","firstName":"F"}}],"validationErrors":[
                 {"contact":{"id":"","firstName":"NoPhone"}}]})");
         },
         {Status::eInProgress, Status::eSuccess, Status::eFailure},
         "Could not import 2 contact(s) as mandatory fields were missing.",
         2,
         {4}},
        {"validation errors when nothing went in",
         1,
         [](size_t) {
             return answerOf(R"({"successIds":[],"validationErrors":[{"contact":{"id":"v"}}]})");
         },
         {Status::eInProgress, Status::eFailure},
         "Could not import 1 contact(s) as mandatory fields were missing.",
         1,
         {1}},
        {"only partial duplicates",
         1,
         [](size_t) {
             return answerOf(R"({"partialDuplicateContacts":[{"contacts":[{"id":"p"}]}]})");
         },
         {Status::eInProgress, Status::eFailure},
         ChooseContactBloc::kNothingImported,
         0,
         {1}},
        {"refused",
         3,
         [](size_t) -> Result<NonCrmValues> { return Failure{"Quota reached"}; },
         {Status::eInProgress, Status::eFailure},
         "Quota reached",
         3,
         {3}},
        {"thrown on the second import",
         55,
         [](size_t batch) -> Result<NonCrmValues> {
             if (batch == 1)
                 throw std::runtime_error("no answer");
             return answerOf(R"({"successIds":["a"]})");
         },
         {Status::eInProgress, Status::eSuccess, Status::eFailure},
         ChooseContactBloc::kImportFailed,
         5,
         {50, 5}},
    };
    for (const auto& c : cases) {
        std::vector<size_t> sent;
        ChooseContactBloc bloc([&](std::vector<graphql::InputNonCrmCreateContactInput> contacts)
                                   -> QCoro::Task<Result<NonCrmValues>> {
            const size_t batch = sent.size();
            sent.push_back(contacts.size());
            co_return c.answer(batch);
        });
        std::vector<ChooseContactState> states;
        auto subscription = bloc.listen([&](const ChooseContactState& s) { states.push_back(s); });
        std::vector<AddressBookContact> ticked;
        for (size_t i = 0; i < c.ticked; ++i)
            ticked.push_back(person(("t" + std::to_string(i)).c_str(), "First", "Last",
                                    {{"+15125550100", "mobile"}}));
        bloc.add(ImportSelectedContactsEvent{ticked, EContactImportType::ePrivate});
        ASSERT_TRUE(test::waitUntil([&] { return states.size() >= c.statuses.size(); })) << c.name;
        std::vector<Status> statuses;
        for (const auto& s : states)
            statuses.push_back(s.status.value_or(Status::eInitial));
        EXPECT_EQ(statuses, c.statuses) << c.name;
        EXPECT_EQ(states.back().responseText, c.text) << c.name;
        EXPECT_EQ(states.back().contacts.size(), c.notImported) << c.name;
        EXPECT_EQ(sent, c.batches) << c.name;
        subscription.cancel();
        bloc.close();
    }
}

}  // namespace
}  // namespace vennari::import_test
