// The similar-contact review's state holder: what "Ignore and Save" sends and which answers count
// as saved, the delete's failure texts, and that no outcome leaves it in progress.
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/features/contacts/bloc/review_contact_bloc.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

using S = review::EContactStatus;

// The padded first name and the punctuated number are there to be cleaned: the tests expect "Nell
// Quist" from the two names and bare digits in what is sent. The id picks the route through the
// saver, an empty one going to add and a filled one to update.
Contact formContact(std::string id) {
    Contact c;
    c.id = std::move(id);
    c.firstName = " Nell ";
    c.lastName = "Quist";
    c.type = "Private";
    NonCrmPhonesTypes phone;
    phone.name = "Primary phone";
    phone.e164number = "+1 (202) 555-0177";
    c.phones = std::vector<std::optional<NonCrmPhonesTypes>>{phone};
    return c;
}

// The id alone is enough here, since the delete test tells the listed contacts apart by nothing
// else.
Contact similar(const char* id) {
    Contact c;
    c.id = id;
    return c;
}

// The saver's functions and the state listener write into this through references, so each test
// declares it before the bloc and it is destroyed after it.
struct Recorder {
    std::vector<ReviewContactState> states;
    std::vector<Json> added, updated;
    std::vector<std::string> removed;
    Subscription subscription;
    std::vector<S> statuses() const {
        std::vector<S> out;
        for (const auto& s : states)
            out.push_back(s.status);
        return out;
    }
};

// Each function logs its request first and asks for the answer afterwards, so a request whose
// answer throws is still counted. The answers are evaluated anew on each call, which lets a test
// change the outcome between two events.
ReviewContactSaver saverOf(Recorder& r, std::function<Result<NonCrmValues>()> save,
                           std::function<Result<bool>()> remove) {
    ReviewContactSaver s;
    // The captures of a lambda coroutine live in the lambda object and not in the coroutine's
    // frame. The body has no suspension point, so it is done before the saver's function could go
    // away; an added co_await would make it depend on the saver outliving the task.
    s.add = [&r, save](
                graphql::InputNonCrmCreateContactInput input) -> QCoro::Task<Result<NonCrmValues>> {
        r.added.push_back(input.toJson());
        co_return save();
    };
    s.update =
        [&r,
         save](graphql::InputNonCrmUpdateContactInput input) -> QCoro::Task<Result<NonCrmValues>> {
        r.updated.push_back(input.toJson());
        co_return save();
    };
    s.remove = [&r, remove](std::string id) -> QCoro::Task<Result<bool>> {
        r.removed.push_back(id);
        co_return remove();
    };
    return s;
}

// The answers that arrive as Success without a successful id still have to end as failures, each
// with its own text: the validation message, the duplicate sentence, or the general one when the
// answer says nothing.
TEST(ReviewContactBlocTest, IgnoreAndSaveCountsOnlyASaveThatSaved) {
    auto values = [](const char* json) { return NonCrmValues::fromJson(Json::parse(json)); };
    // The saved flag selects the expected run of statuses, and text is compared with the response
    // text of the last state, not of the failure state before it.
    struct Case {
        const char* name;
        std::string id;
        std::function<Result<NonCrmValues>()> answer;
        bool saved;
        const char* text;
    } cases[] = {
        {"created", "",
         [&] {
             return Success<NonCrmValues>{values(R"({"successIds":["n1"]})"), "ok"};
         },
         true, ReviewContactBloc::kSaved},
        {"updated", "local-4",
         [&] {
             return Success<NonCrmValues>{values(R"({"successIds":["local-4"]})"), "ok"};
         },
         true, ReviewContactBloc::kSaved},
        {"validation errors", "",
         [&] {
             return Success<NonCrmValues>{
                 values(
                     R"({"successIds":[],"validationErrors":[{"messages":["No name"],"contact":{}}]})"),
                 "ok"};
         },
         false, "No name"},
        {"exact duplicate", "",
         [&] {
             return Success<NonCrmValues>{
                 values(R"({"exactDuplicateContacts":[{"contacts":[{"id":"x"}]}]})"), "ok"};
         },
         false,
         "A contact with same First Name, Last Name and phone number already exists. Cannot "
         "create duplicate contact."},
        {"nothing said", "",
         [&] {
             return Success<NonCrmValues>{values("{}"), "ok"};
         },
         false, ReviewContactBloc::kSaveFailed},
        {"refused", "", [] { return Failure{"Read-only"}; }, false, "Read-only"},
        {"thrown", "", []() -> Result<NonCrmValues> { throw std::runtime_error("gone"); }, false,
         ReviewContactBloc::kSaveFailed},
    };
    for (auto& c : cases) {
        // A fresh recorder and bloc for each case keep the states and request counts of one answer
        // out of the next.
        Recorder r;
        ReviewContactBloc bloc(formContact(c.id), {similar("s1")}, saverOf(r, c.answer, [] {
                                   return Success<bool>{true, ""};
                               }));
        r.subscription = bloc.listen([&](const ReviewContactState& s) { r.states.push_back(s); });
        bloc.add(InitReviewSimilarContactEvent{});
        bloc.add(IgnoreSubmitContactEvent{});
        // The initial state alone would pass the status checks, hence the minimum of three states.
        // Excluding the failure status makes a failed save wait for its fourth state, the return
        // to initial: with three states the last one is still the failure.
        ASSERT_TRUE(test::waitUntil([&] {
            return !r.states.empty() && r.states.back().status != S::eInProgress &&
                   r.states.back().status != S::eFailure && r.states.size() >= 3;
        })) << c.name;
        // A failed save passes through failure and settles back at initial, so the review can be
        // used again, while a successful one stays at success.
        const auto expected =
            c.saved ? std::vector<S>{S::eInitial, S::eInProgress, S::eSuccess}
                    : std::vector<S>{S::eInitial, S::eInProgress, S::eFailure, S::eInitial};
        EXPECT_EQ(r.statuses(), expected) << c.name;
        EXPECT_EQ(r.states.back().responseText, c.text) << c.name;
        // The form's id decides which log must hold the single request: "local-4" goes to update
        // and the empty ids go to add.
        EXPECT_EQ(c.id.empty() ? r.added.size() : r.updated.size(), 1u) << c.name;
        if (c.saved) {
            // The id reported is the form's own. In the created case that is the empty string, not
            // the "n1" of the answer.
            EXPECT_EQ(r.states.back().contactId, c.id);
            EXPECT_EQ(r.states.back().contactName, "Nell Quist");
            // The state keeps the number as the form wrote it, although the request carries the
            // cleaned one.
            EXPECT_EQ(r.states.back().phoneNumber, "+1 (202) 555-0177");
        }
        bloc.close();
    }
}

// The two prepare methods are called directly and no event is added, so the saver's answers play
// no part in this test.
TEST(ReviewContactBlocTest, TheSentContactIsTheFormsWithCleanedNumbers) {
    Recorder r;
    ReviewContactBloc bloc(formContact(""), {},
                           saverOf(
                               r, [] { return Failure{""}; },
                               [] {
                                   return Success<bool>{true, ""};
                               }));
    const auto sent = bloc.prepareContact().toJson();
    // Dropping the punctuation of "+1 (202) 555-0177" gives the e164number "+12025550177", and
    // number also loses the country code, leaving "2025550177".
    EXPECT_EQ(sent["phones"], Json::parse(R"([{"name":"Primary phone","number":"2025550177",
                                               "e164number":"+12025550177"}])"));
    // The form contact sets neither entity nor address: the entity falls back to "Local", and the
    // address is sent as an empty object, not left out or null.
    EXPECT_EQ(sent["entity"], "Local");
    EXPECT_EQ(sent["id"], "");
    EXPECT_EQ(sent["address"], Json::object());
    bloc.close();

    // A stored contact's update sends the same numbers, the entity it has and its address.
    Contact stored = formContact("c1");
    // An entity that is already set must go out unchanged, because the "Local" fallback is for
    // contacts without one.
    stored.entity = "Salesforce";
    NonCrmAddressType address;
    address.city = "Lyon";
    stored.address = address;
    ReviewContactBloc updating(stored, {},
                               saverOf(
                                   r, [] { return Failure{""}; },
                                   [] {
                                       return Success<bool>{true, ""};
                                   }));
    const auto update = updating.prepareUpdateContact().toJson();
    EXPECT_EQ(update["phones"], sent["phones"]);
    EXPECT_EQ(update["entity"], "Salesforce");
    EXPECT_EQ(update["id"], "c1");
    EXPECT_EQ(update["address"]["city"], "Lyon");
    updating.close();
}

TEST(ReviewContactBlocTest, DeletesRemoveThatContactOrTellTheServicesDetails) {
    // The details are found even with text before the JSON and a space after it.
    EXPECT_EQ(ReviewContactBloc::deleteFailureText(R"(Error: {"details":"In use"} )"), "In use");
    // A bare "Failed" tells the user nothing and is replaced by the general text, as is an empty
    // answer. Other plain text, such as "Not allowed", is passed through.
    EXPECT_EQ(ReviewContactBloc::deleteFailureText("Failed"), ReviewContactBloc::kDeleteFailed);
    EXPECT_EQ(ReviewContactBloc::deleteFailureText(""), ReviewContactBloc::kDeleteFailed);
    EXPECT_EQ(ReviewContactBloc::deleteFailureText("Not allowed"), "Not allowed");

    Recorder r;
    bool refuse = false;
    // The id s1 is listed twice, so the delete has to drop each entry with that id and not just
    // the first: three entries become one.
    ReviewContactBloc bloc(formContact(""), {similar("s1"), similar("s2"), similar("s1")},
                           saverOf(
                               r, [] { return Failure{""}; },
                               [&]() -> Result<bool> {
                                   // The flag is read at the time of the call, so setting it later
                                   // turns the second delete into a refusal with the same saver.
                                   if (refuse)
                                       return Failure{R"({"details":"In use"})"};
                                   return Success<bool>{true, ""};
                               }));
    r.subscription = bloc.listen([&](const ReviewContactState& s) { r.states.push_back(s); });
    bloc.add(InitReviewSimilarContactEvent{});
    bloc.add(DeleteReviewSimilarContactEvent{"s1"});
    ASSERT_TRUE(test::waitUntil([&] { return bloc.state().status == S::eSuccess; }));
    ASSERT_EQ(bloc.state().contactsList.size(), 1u);
    EXPECT_EQ(bloc.state().contactsList[0].id, "s2");
    EXPECT_EQ(bloc.state().responseText, ReviewContactBloc::kDeleted);

    refuse = true;
    // Without the clearing, the states of the first delete would count towards the three awaited
    // below and appear in the compared run.
    r.states.clear();
    bloc.add(DeleteReviewSimilarContactEvent{"s2"});
    ASSERT_TRUE(test::waitUntil([&] { return r.states.size() >= 3; }));
    EXPECT_EQ(r.statuses(), (std::vector<S>{S::eInProgress, S::eFailure, S::eInitial}));
    EXPECT_EQ(bloc.state().responseText, "In use");
    // The refused delete leaves s2 in the list, as an entry goes only once the service has agreed.
    EXPECT_EQ(bloc.state().contactsList.size(), 1u);
    bloc.close();
}

}  // namespace
}  // namespace vennari
