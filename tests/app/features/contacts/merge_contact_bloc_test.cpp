// The contact merge's state holder: what the update carries (only the chosen fields, phones by
// their names, the remaining contact's id, type and the form's entity), the submit checks, and
// which outcomes close the merge: a failed delete after the update is reported, never "Merged".
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/features/contacts/bloc/merge_contact_bloc.h"
#include "tests/support/qt_wait.h"

namespace vennari::merge_test {
namespace {

using S = merge::EContactStatus;
using merge::Field;

// The number is stored exactly as passed, so the form's "+1 (202) 555-0177" enters the bloc with
// its spaces and brackets, and the update check can show it leaving as "+12025550177".
NonCrmPhonesTypes phone(const char* name, const char* e164) {
    NonCrmPhonesTypes p;
    p.name = name;
    p.e164number = e164;
    return p;
}

// The form's contact: a primary and an other phone, no mobile.
Contact formContact(std::string id) {
    // The id decides how the bloc treats this contact: an empty id stands for a new contact,
    // "local-3" for one being edited. E-mail, entity and address stay unset on purpose of the
    // checks: they make visible which values come from the stored contact.
    Contact c;
    c.id = std::move(id);
    c.firstName = "Nell";
    c.lastName = "Quist";
    c.type = "Private";
    c.title = "Dr";
    c.phones = std::vector<std::optional<NonCrmPhonesTypes>>{
        phone("Primary phone", "+1 (202) 555-0177"), phone("Other phone", "+12025550199")};
    return c;
}

// The stored contact: its own e-mail, company, city and mobile phone.
Contact storedContact(const char* type = "Shared") {
    // The type is a parameter because the sharing checks depend on it: the first two tests use
    // "Shared", the outcome table uses "Private". The e-mail, company, city and mobile number
    // exist on this side only, so finding one of them in the update, or missing it there, tells
    // which rule was applied.
    Contact c;
    c.id = "local-7";
    c.firstName = "Nelly";
    c.lastName = "Quist";
    c.type = type;
    c.entity = "Local";
    c.emailAddress = "nell@quist.test";
    c.company = "Quist & Co";
    c.address = NonCrmAddressType{.address1 = "1 Main St", .city = "Springfield"};
    c.phones = std::vector<std::optional<NonCrmPhonesTypes>>{phone("Primary phone", "+12025550177"),
                                                             phone("Mobile phone", "+12025550123")};
    return c;
}

// Collects what the bloc emits and what it asks the saver to do. The saver's callbacks and the
// listener hold references to it, so a test declares it before the bloc; locals are destroyed in
// reverse order, and the bloc is gone before the vectors are.
struct Recorder {
    std::vector<MergeContactState> states;
    std::vector<Json> updated;
    std::vector<std::string> removed;
    Subscription subscription;
    // Reduces the recorded states to their status, so a case can compare the whole sequence,
    // including its order and length, without spelling out the other members.
    std::vector<S> statuses() const {
        std::vector<S> out;
        for (const auto& s : states)
            out.push_back(s.status);
        return out;
    }
};

// Builds a saver whose answers come from the two functions and whose requests end up in the
// recorder. Captures of a coroutine lambda live in the lambda object, not in the coroutine's
// frame, so a fake that gains a suspension point must keep the saver alive until the task has
// finished.
MergeContactSaver saverOf(Recorder& r, std::function<Result<NonCrmValues>()> save,
                          std::function<Result<bool>()> remove) {
    MergeContactSaver s;
    s.update =
        [&r,
         save](graphql::InputNonCrmUpdateContactInput input) -> QCoro::Task<Result<NonCrmValues>> {
        // Recorded before save() runs, so an update that is refused or throws still counts as one
        // request. The outcome table relies on this when it expects exactly one entry in its
        // "thrown" case.
        r.updated.push_back(input.toJson());
        // Calling save() inside the coroutine turns its exception into the task's own failure,
        // which reaches the code awaiting the task.
        co_return save();
    };
    s.remove = [&r, remove](std::string id) -> QCoro::Task<Result<bool>> {
        // Recorded ahead of the answer for the same reason: the case whose delete throws still
        // expects "local-7" here.
        r.removed.push_back(id);
        co_return remove();
    };
    return s;
}

// A typical good answer. The saved id "x" belongs to neither contact, so the ids the tests find in
// the delete requests must come from the contacts and not from this answer.
Result<NonCrmValues> saved() {
    return Success<NonCrmValues>{NonCrmValues::fromJson(Json::parse(R"({"successIds":["x"]})")),
                                 "ok"};
}

// True for left takes the form's value, false the stored contact's: firstName with true sends
// "Nell", city with false sends "Springfield". The change may not be visible when this returns, so
// callers wait for the state.
void choose(MergeContactBloc& bloc, Field field, bool left) {
    bloc.add(MergeFieldChangedEvent{field, left});
}

TEST(MergeContactBlocTest, TheUpdateCarriesOnlyChosenFieldsAndKeepsPhoneNames) {
    Recorder r;
    MergeContactBloc bloc(formContact(""), storedContact(), saverOf(r, saved, [] {
                              return Success<bool>{true, ""};
                          }));
    // A new contact: the stored contact remains and its type decides the sharing.
    EXPECT_FALSE(bloc.state().isContactShare);
    // Without a choice there is nothing to submit. Five choices are enough further down, although
    // e-mail, title, company and the mobile phone are still open there.
    EXPECT_FALSE(bloc.canSubmit());
    choose(bloc, Field::firstName, true);
    choose(bloc, Field::lastName, false);
    choose(bloc, Field::primaryPhone, true);
    choose(bloc, Field::otherPhone, true);
    choose(bloc, Field::city, false);
    // The city is the last choice added, so its arrival is taken as the sign that the four before
    // it have been handled too.
    ASSERT_TRUE(test::waitUntil([&] { return bloc.state().choice(Field::city).has_value(); }));
    EXPECT_TRUE(bloc.canSubmit());
    EXPECT_EQ(bloc.submitRefusal(false), std::nullopt) << "a new contact needs no principal";

    // The rows: the form's other phone stays in the "Other phone" row; the mobile row shows the
    // stored mobile only.
    EXPECT_EQ(bloc.newValue(Field::mobilePhone), "");
    EXPECT_EQ(bloc.newValue(Field::otherPhone), "+12025550199");
    EXPECT_FALSE(bloc.existingValue(Field::mobilePhone).value_or("").empty());
    // An unset e-mail gives null, while the missing mobile phone above gives an empty text: the
    // form does have a phone list, just no entry of that name.
    EXPECT_EQ(bloc.newValue(Field::email), std::nullopt);

    // Built directly, without submitting, so the payload can be examined before a request exists.
    const auto sent = bloc.prepareContact().toJson();
    EXPECT_EQ(sent["id"], "local-7");
    EXPECT_EQ(sent["firstName"], "Nell");
    EXPECT_EQ(sent["lastName"], "Quist");
    // The form says "Private", but the stored contact is the one that remains, and its type goes
    // out.
    EXPECT_EQ(sent["type"], "Shared");
    EXPECT_EQ(sent["entity"], "Local") << "the form's contact has no entity";
    // Unchosen fields are not sent, so the stored contact keeps its e-mail, company and title.
    for (const char* key : {"title", "emailAddress", "company", "department", "countryCode"})
        EXPECT_FALSE(sent.contains(key)) << key;
    // The address is one value: the unchosen line keeps the stored one.
    EXPECT_EQ(sent["address"], (Json{{"address1", "1 Main St"}, {"city", "Springfield"}}));
    // The phones by name: the form's other phone stays "Other phone", the unchosen mobile is the
    // stored contact's own.
    ASSERT_EQ(sent["phones"].size(), 3u) << sent.dump();
    // The national number is derived from the international one: "+1 (202) 555-0177" becomes
    // "+12025550177", and without the country code "2025550177".
    EXPECT_EQ(sent["phones"][0], (Json{{"name", "Primary phone"},
                                       {"number", "2025550177"},
                                       {"e164number", "+12025550177"}}));
    // The mobile phone comes second although the form lists its other phone directly after the
    // primary one, so the order follows the rows and not either contact's list.
    EXPECT_EQ(sent["phones"][1]["name"], "Mobile phone");
    EXPECT_EQ(sent["phones"][1]["e164number"], "+12025550123");
    EXPECT_EQ(
        sent["phones"][2],
        (Json{{"name", "Other phone"}, {"number", "2025550199"}, {"e164number", "+12025550199"}}));

    r.subscription = bloc.listen([&](const MergeContactState& s) { r.states.push_back(s); });
    bloc.add(MergeSubmitContactEvent{});
    ASSERT_TRUE(test::waitUntil([&] { return bloc.state().status == S::eSuccess; }));
    EXPECT_TRUE(r.removed.empty()) << "nothing is deleted for a new contact";
    bloc.close();
}

TEST(MergeContactBlocTest, AnEditedContactNeedsAPrincipalAndTheRightsForASharedOne) {
    Recorder r;
    MergeContactBloc bloc(formContact("local-3"), storedContact("Shared"), saverOf(r, saved, [] {
                              return Success<bool>{true, ""};
                          }));
    // The types are the same pair as in the first test, where this flag was false. The difference
    // is the form's id "local-3", which makes it an edit.
    EXPECT_TRUE(bloc.state().isContactShare) << "the edited contact is Private";
    // Passing true, as for a user with the rights, does not help: the missing principal is refused
    // first.
    EXPECT_EQ(bloc.submitRefusal(true), MergeContactBloc::kNoPrincipal);
    bloc.add(PrincipalContactChangedEvent{true});
    ASSERT_TRUE(test::waitUntil([&] { return bloc.state().isPrincipalContact.has_value(); }));
    EXPECT_EQ(bloc.submitRefusal(false), MergeContactBloc::kNoSharedRights);
    EXPECT_EQ(bloc.submitRefusal(true), std::nullopt);
    bloc.add(PrincipalContactChangedEvent{false});
    // Comparing an empty optional with false gives false, so this waits for a real answer of false
    // and cannot end on an unset one.
    ASSERT_TRUE(test::waitUntil([&] { return bloc.state().isPrincipalContact == false; }));
    // The same argument was refused while the edited contact was the principal; with the stored
    // one remaining it passes.
    EXPECT_EQ(bloc.submitRefusal(false), std::nullopt);
    bloc.close();
}

TEST(MergeContactBlocTest, OutcomesOfTheUpdateAndTheDelete) {
    auto values = [](const char* json) { return NonCrmValues::fromJson(Json::parse(json)); };
    struct Case {
        const char* name;
        bool principal;  // the edited contact remains
        std::function<Result<NonCrmValues>()> update;
        // Null where no delete is expected. The loop then puts in one that succeeds, so an
        // unwanted delete is recorded and fails the comparison with the empty list.
        std::function<Result<bool>()> remove;
        // The states after the submit, in order. The cases that do not end in success return to
        // eInitial, and the last state still carries the text.
        std::vector<S> statuses;
        const char* text;  // the last state's text; null: none
        std::vector<std::string> removed;
    } cases[] = {
        {"merged, the stored contact deleted",
         true,
         saved,
         [] {
             return Success<bool>{true, ""};
         },
         {S::eInProgress, S::eSuccess},
         nullptr,
         {"local-7"}},
        {"merged onto the stored contact, the edited one deleted",
         false,
         saved,
         [] {
             return Success<bool>{true, ""};
         },
         {S::eInProgress, S::eSuccess},
         nullptr,
         {"local-3"}},
        {"the delete refused",
         true,
         saved,
         [] { return Failure{R"({"details":"In use"})"}; },
         {S::eInProgress, S::eFailure, S::eInitial},
         "The contacts were merged, but the other contact could not be deleted: In use",
         {"local-7"}},
        {"the delete threw",
         true,
         saved,
         []() -> Result<bool> { throw std::runtime_error("gone"); },
         {S::eInProgress, S::eFailure, S::eInitial},
         "The contacts were merged, but the other contact could not be deleted: Failed to delete "
         "contact",
         {"local-7"}},
        {"exact duplicate",
         true,
         [&] {
             // The request itself succeeds here; the filled duplicate list is what stops the
             // merge. The list's name becomes the text, and no delete follows.
             return Success<NonCrmValues>{
                 values(R"({"exactDuplicateContacts":[{"contacts":[{"id":"d"}]}]})"), "ok"};
         },
         nullptr,
         {S::eInProgress, S::eExactMatch, S::eInitial},
         "exactDuplicateContacts",
         {}},
        {"partial duplicate",
         true,
         [&] {
             return Success<NonCrmValues>{
                 values(R"({"partialDuplicateContacts":[{"contacts":[{"id":"d"}]}]})"), "ok"};
         },
         nullptr,
         {S::eInProgress, S::ePartialMatch, S::eInitial},
         "partialDuplicateContacts",
         {}},
        {"validation errors",
         true,
         [&] {
             // Messages of one entry are joined with a line break, giving "No name\nNo phone".
             return Success<NonCrmValues>{
                 values(R"({"validationErrors":[{"messages":["No name","No phone"]}]})"), "ok"};
         },
         nullptr,
         {S::eInProgress, S::eFailure, S::eInitial},
         "No name\nNo phone",
         {}},
        {"nothing saved, nothing said",
         true,
         [&] {
             // A Success without a saved id is not enough: with no list to explain it, the general
             // failure text is used.
             return Success<NonCrmValues>{values("{}"), "ok"};
         },
         nullptr,
         {S::eInProgress, S::eFailure, S::eInitial},
         MergeContactBloc::kMergeFailed,
         {}},
        {"refused",
         true,
         [] { return Failure{"Read-only"}; },
         nullptr,
         {S::eInProgress, S::eFailure, S::eInitial},
         "Read-only",
         {}},
        {"thrown",
         true,
         []() -> Result<NonCrmValues> { throw std::runtime_error("gone"); },
         nullptr,
         {S::eInProgress, S::eFailure, S::eInitial},
         MergeContactBloc::kMergeFailed,
         {}},
    };
    for (auto& c : cases) {
        Recorder r;
        MergeContactBloc bloc(formContact("local-3"), storedContact("Private"),
                              saverOf(
                                  r, c.update, c.remove ? c.remove : [] {
                                      return Result<bool>(Success<bool>{true, ""});
                                  }));
        bloc.add(PrincipalContactChangedEvent{c.principal});
        ASSERT_TRUE(test::waitUntil([&] { return bloc.state().isPrincipalContact.has_value(); }));
        // Listening starts after the principal choice has arrived, so that change is not counted
        // among the expected statuses.
        r.subscription = bloc.listen([&](const MergeContactState& s) { r.states.push_back(s); });
        bloc.add(MergeSubmitContactEvent{});
        // Waiting for the number of states rather than for a status also covers the closing
        // eInitial, which the bloc may have held before the submit as well.
        ASSERT_TRUE(test::waitUntil([&] { return r.states.size() >= c.statuses.size(); }))
            << c.name;
        EXPECT_EQ(r.statuses(), c.statuses) << c.name;
        if (c.text) {
            EXPECT_EQ(r.states.back().responseText, c.text) << c.name;
        }
        EXPECT_EQ(r.removed, c.removed) << c.name;
        ASSERT_EQ(r.updated.size(), 1u) << c.name;
        // The update goes to the contact that remains and the delete to the other: with the edited
        // one as principal, "local-3" is updated and "local-7" removed.
        EXPECT_EQ(r.updated[0]["id"], c.principal ? "local-3" : "local-7") << c.name;
        bloc.close();
    }
}

}  // namespace
}  // namespace vennari::merge_test
