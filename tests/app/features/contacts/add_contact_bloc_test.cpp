// The contact form's state holder: the masks of the phone fields, filling the form for a new
// contact, an edited one and a number to add, the input it sends, and each answer of the save
// turned into one outcome that is followed by the initial status.
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/features/contacts/bloc/add_contact_bloc.h"
#include "app/utils/phone_number_formatter.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

using contactform::applyMask;
using contactform::maskFor;

class AddContactBlocTest : public ::testing::Test {
protected:
    void SetUp() override {
        PhoneNumberFormatter::setSourceLocaleProvider([] { return std::string("en-US"); });
    }
    void TearDown() override { PhoneNumberFormatter::setSourceLocaleProvider({}); }

    // A saver that answers `answer` (or throws when it is empty) and records what was sent.
    AddContactSaver saver(std::function<Result<NonCrmValues>()> answer) {
        AddContactSaver s;
        s.add = [this, answer](graphql::InputNonCrmCreateContactInput input,
                               bool localOnly) -> QCoro::Task<Result<NonCrmValues>> {
            sent.push_back(input.toJson());
            sentLocalOnly = localOnly;
            co_return answer();
        };
        s.update = [this, answer](graphql::InputNonCrmUpdateContactInput input,
                                  bool localOnly) -> QCoro::Task<Result<NonCrmValues>> {
            updated.push_back(input.toJson());
            sentLocalOnly = localOnly;
            co_return answer();
        };
        return s;
    }
    // Records every state, and waits for the save to settle back to the initial status.
    void record(AddContactBloc& bloc) {
        subscription = bloc.listen([this](const AddContactState& s) { states.push_back(s); });
    }
    void init(AddContactBloc& bloc) {
        record(bloc);
        bloc.add(InitAddContactEvent{});
        test::waitUntil([&] { return !states.empty(); });
        // Either one or two states; let the handler finish.
        test::drainLoop();
    }
    std::vector<EAddContactStatus> statuses() const {
        std::vector<EAddContactStatus> out;
        for (const auto& s : states)
            if (out.empty() || out.back() != s.callState)
                out.push_back(s.callState);
        return out;
    }
    void submit(AddContactBloc& bloc, bool localOnly = false) {
        states.clear();
        bloc.add(SubmitContactEvent{localOnly});
        ASSERT_TRUE(test::waitUntil([&] {
            return states.size() >= 2 && states.back().callState == EAddContactStatus::eInitial;
        }));
    }
    static void fill(AddContactBloc& bloc, const std::string& primary = "+44 20 7946 0018") {
        bloc.setField(ContactField::firstName, "Ada ");
        bloc.setField(ContactField::lastName, " Byron");
        bloc.setField(ContactField::primaryPhone, primary);
    }

    std::vector<Json> sent;
    std::vector<Json> updated;
    bool sentLocalOnly = false;
    std::vector<AddContactState> states;
    Subscription subscription;
};

Contact edited(const std::string& type, std::vector<std::pair<OptText, std::string>> phones) {
    Contact c;
    c.id = "local-7";
    c.type = type;
    c.firstName = "Grace";
    c.lastName = "Hopper";
    c.countryCode = "GB";
    c.createdByUserName = "Me";
    std::vector<std::optional<NonCrmPhonesTypes>> list;
    for (auto& [name, number] : phones) {
        NonCrmPhonesTypes p;
        p.name = name;
        p.e164number = number;
        list.emplace_back(p);
    }
    c.phones = std::move(list);
    return c;
}

TEST(ContactFormMaskTest, MasksOfCallingCodesAndNumbersThroughThem) {
    EXPECT_EQ(maskFor("+1"), "+1 (###) ###-####");
    EXPECT_EQ(maskFor("44"), "+44 ### ### ####");
    EXPECT_EQ(maskFor("+999"), "+999 ##########");

    struct Case {
        const char* mask;
        const char* typed;
        bool completing;
        const char* shown;
    } cases[] = {
        {"+1 (###) ###-####", "+12025550123", true, "+1 (202) 555-0123"},
        {"+1 (###) ###-####", "2025550123", true, "+1 (202) 555-0123"},
        // A literal right after the last digit comes while typing, not while deleting.
        {"+1 (###) ###-####", "+1 (202", true, "+1 (202) "},
        {"+1 (###) ###-####", "+1 (202", false, "+1 (202"},
        {"+44 ### ### ####", "+44 20 7946 0018", true, "+44 207 946 0018"},
        {"+44 ### ### ####", "", true, ""},
        // Digits beyond the mask's places are dropped.
        {"+44 ### ### ####", "+4420794600189999", true, "+44 207 946 0018"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(applyMask(c.mask, c.typed, c.completing), c.shown) << c.typed;

    EXPECT_EQ(contactform::removeCountryCode("+44 2079 460018"), "2079460018");
    EXPECT_EQ(contactform::removeNumberSpace("+1 (202) 555-0123"), "+12025550123");
}

TEST(ContactFormEmailTest, WholeAddressesOnly) {
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {{"", true},           {"ada.b@mail.example.org", true},
                 {"a@b.co", true},     {"a@b.c", false},
                 {"a@example", false}, {" a@b.co", false},
                 {"a@b.co ", false},   {"ab.co", false}};
    for (const auto& c : cases)
        EXPECT_EQ(AddContactBloc::isValidEmail(c.text), c.valid) << '"' << c.text << '"';
}

TEST_F(AddContactBlocTest, ANewContactStartsInTheUsersCountryOrTheIncomingNumbers) {
    {
        AddContactBloc bloc(std::nullopt, std::nullopt, saver([] { return Failure{"x"}; }));
        init(bloc);
        const auto& s = bloc.state();
        EXPECT_EQ(s.primaryCode.code, "US");
        EXPECT_EQ(s.mobileCode, s.primaryCode);
        EXPECT_EQ(s.otherMobileMask, "+1 (###) ###-####");
        EXPECT_EQ(s.selectedValue, 1);
        EXPECT_EQ(bloc.field(ContactField::primaryPhone), "");
        bloc.close();
    }
    states.clear();
    {
        AddContactBloc bloc(std::nullopt, "+442079460018", saver([] { return Failure{"x"}; }));
        init(bloc);
        const auto& s = bloc.state();
        EXPECT_EQ(s.primaryCode.code, "GB");
        EXPECT_EQ(s.primaryCode.dialCode, "44");
        EXPECT_EQ(s.primaryMask, "+44 ### ### ####");
        EXPECT_EQ(s.mobileCode.code, "US");
        EXPECT_EQ(bloc.field(ContactField::primaryPhone), "+44 207 946 0018");
        bloc.close();
    }
}

TEST_F(AddContactBlocTest, AnEditedContactFillsTheFieldsItsPhoneNamesPick) {
    struct Case {
        const char* type;
        std::vector<std::pair<OptText, std::string>> phones;
        const char* primary;
        const char* mobile;
        const char* other;
        int selected;
    } cases[] = {
        {"Shared",
         {{"Phone", "+442079460018"},
          {"Mobile phone", "+447700900123"},
          {"Other phone", "+441632960001"}},
         "+44 207 946 0018",
         "+44 770 090 0123",
         "+44 163 296 0001",
         2},
        // A number under a name the form does not know is not dropped (saving the form would
        // delete it): it takes the first free field.
        {"Private",
         {{"Primary phone", "+442079460018"}, {"Home", "+447700900123"}},
         "+44 207 946 0018",
         "+44 770 090 0123",
         "",
         1},
        {"Private",
         {{std::nullopt, "+442079460018"}, {"mobile", "+447700900123"}},
         "+44 207 946 0018",
         "+44 770 090 0123",
         "",
         1},
        // The names another system gives: "Main" takes the primary field before a work number
        // that came first, "Mobile" the mobile one.
        {"Shared",
         {{"Work", "+441632960001"}, {"Mobile", "+447700900123"}, {"Main", "+442079460018"}},
         "+44 207 946 0018",
         "+44 770 090 0123",
         "+44 163 296 0001",
         2},
    };
    for (auto& c : cases) {
        states.clear();
        AddContactBloc bloc(edited(c.type, c.phones), std::nullopt,
                            saver([] { return Failure{"x"}; }));
        init(bloc);
        EXPECT_EQ(bloc.field(ContactField::primaryPhone), c.primary) << c.type;
        EXPECT_EQ(bloc.field(ContactField::mobilePhone), c.mobile) << c.type;
        EXPECT_EQ(bloc.field(ContactField::otherPhone), c.other) << c.type;
        EXPECT_EQ(bloc.field(ContactField::firstName), "Grace");
        EXPECT_EQ(bloc.field(ContactField::countryCode), "GB");
        EXPECT_EQ(bloc.state().selectedValue, c.selected);
        EXPECT_EQ(bloc.isSharedContact(), c.selected == 2);
        EXPECT_EQ(bloc.state().primaryCode.code, "GB");
        bloc.close();
    }
}

TEST_F(AddContactBlocTest, ANumberToAddGoesIntoTheFirstFreeSecondaryField) {
    struct Case {
        std::vector<std::pair<OptText, std::string>> phones;
        const char* mobile;
        const char* other;
        bool full;
    } cases[] = {
        {{{"Primary phone", "+442079460018"}}, "+1 (202) 555-0123", "", false},
        {{{"Primary phone", "+442079460018"}, {"Mobile phone", "+447700900123"}},
         "+44 770 090 0123",
         "+1 (202) 555-0123",
         false},
        {{{"Primary phone", "+442079460018"},
          {"Mobile phone", "+447700900123"},
          {"Other phone", "+441632960001"}},
         "+44 770 090 0123",
         "+44 163 296 0001",
         true},
    };
    for (auto& c : cases) {
        states.clear();
        AddContactBloc bloc(edited("Private", c.phones), "+12025550123",
                            saver([] { return Failure{"x"}; }));
        init(bloc);
        EXPECT_EQ(bloc.field(ContactField::mobilePhone), c.mobile);
        EXPECT_EQ(bloc.field(ContactField::otherPhone), c.other);
        EXPECT_EQ(bloc.state().showAllPhoneFieldsFilledError, c.full);
        EXPECT_EQ(bloc.field(ContactField::primaryPhone), "+44 207 946 0018");
        bloc.close();
    }
}

TEST_F(AddContactBlocTest, TheCreateAndUpdateInputsCarryTheFormAsTyped) {
    AddContactBloc bloc(std::nullopt, std::nullopt, saver([] {
                            return Success<NonCrmValues>{{{{"local-1"}}}, "ok"};
                        }));
    init(bloc);
    fill(bloc, "+44 2079 460018");
    EXPECT_EQ(bloc.prepareAddContact().toJson(), Json::parse(R"({
        "countryCode":"","firstName":"Ada ","lastName":" Byron",
        "phones":[{"name":"Primary phone","number":"2079460018","e164number":"+442079460018"}],
        "type":"Private","entity":"Local","company":"","department":"",
        "address":{"address1":"","address2":"","city":"","zipCode":""},
        "title":"","emailAddress":""})"));
    bloc.close();

    states.clear();
    AddContactBloc edit(edited("Shared", {{"Phone", "+442079460018"}}), std::nullopt,
                        saver([] { return Failure{"x"}; }));
    init(edit);
    edit.setField(ContactField::mobilePhone, "+44 770 090 0123");
    const auto update = edit.prepareUpdateContact().toJson();
    EXPECT_EQ(update["id"], "local-7");
    EXPECT_EQ(update["type"], "Shared");
    EXPECT_EQ(update["createdByUserName"], "Me");
    EXPECT_EQ(update["phones"], Json::parse(R"([
        {"name":"Primary phone","number":"2079460018","e164number":"+442079460018"},
        {"name":"Mobile phone","number":"7700900123","e164number":"+447700900123"}])"));
    edit.close();
}

// Each answer becomes one outcome, and the form is never left saving.
TEST_F(AddContactBlocTest, EveryAnswerEndsInOneOutcomeThenTheInitialStatus) {
    using S = EAddContactStatus;
    auto values = [](const char* json) { return NonCrmValues::fromJson(Json::parse(json)); };
    auto similar = [](const char* entity) {
        return std::string(R"({"successIds":[],"partialDuplicateContacts":[{"contacts":[
            {"id":"c1","firstName":"Ada","entity":")") +
               entity + R"("}]}],"validationErrors":[]})";
    };
    const std::string crmSimilar = similar("Lead");
    const std::string localSimilar = similar("Local");
    struct Case {
        const char* name;
        std::function<Result<NonCrmValues>()> answer;
        bool localOnly;
        S outcome;
        const char* text;
    } cases[] = {
        {"refused", [] { return Failure{"No rights"}; }, false, S::eFailure, "No rights"},
        {"saved",
         [&] {
             return Success<NonCrmValues>{values(R"({"successIds":["local-9"]})"), "Done"};
         },
         false, S::eSuccess, "Done"},
        {"saved beside similar ones",
         [&] {
             return Success<NonCrmValues>{
                 values(
                     R"({"successIds":["local-9"],"partialDuplicateContacts":[{"contacts":[{"id":"c1"}]}]})"),
                 "Done"};
         },
         false, S::eSuccess, "Done"},
        {"exact duplicate",
         [&] {
             return Success<NonCrmValues>{
                 values(
                     R"({"successIds":[],"exactDuplicateContacts":[{"contacts":[{"id":"c1"}]}]})"),
                 "Done"};
         },
         false, S::eExactMatch, ""},
        {"similar",
         [&] {
             return Success<NonCrmValues>{values(localSimilar.c_str()), "Done"};
         },
         true, S::ePartialMatch, ""},
        {"similar CRM contacts for a local-only user",
         [&] {
             return Success<NonCrmValues>{values(crmSimilar.c_str()), "Done"};
         },
         true, S::eSuccess, "Done"},
        {"validation errors",
         [&] {
             return Success<NonCrmValues>{
                 values(R"({"validationErrors":[{"messages":["One"],"contact":{}},
                                                {"messages":["Two","Three"],"contact":{}}]})"),
                 "Done"};
         },
         false, S::eFailure, "One\nTwo\nThree"},
        {"an answer that says nothing",
         [&] {
             return Success<NonCrmValues>{values("{}"), "Done"};
         },
         false, S::eFailure, AddContactBloc::kSaveFailed},
        {"a failed id",
         [&] {
             return Success<NonCrmValues>{
                 values(R"({"failedIds":[{"contact":{},"error":"Contact not found"}]})"), "Done"};
         },
         false, S::eFailure, "Contact not found"},
        {"a request that throws",
         []() -> Result<NonCrmValues> { throw std::runtime_error("socket closed"); }, false,
         S::eFailure, AddContactBloc::kSaveFailed},
    };
    for (auto& c : cases) {
        states.clear();
        sent.clear();
        AddContactBloc bloc(std::nullopt, std::nullopt, saver(c.answer));
        init(bloc);
        fill(bloc);
        submit(bloc, c.localOnly);
        EXPECT_EQ(statuses(), (std::vector<S>{S::eInProgress, c.outcome, S::eInitial})) << c.name;
        const auto& outcome = states[states.size() - 2];
        EXPECT_EQ(outcome.responseText, c.text) << c.name;
        EXPECT_EQ(sent.size(), 1u) << c.name;
        EXPECT_EQ(sentLocalOnly, c.localOnly) << c.name;
        if (c.outcome == S::eSuccess && std::string(c.name).starts_with("saved")) {
            EXPECT_EQ(outcome.contactId, "local-9");
            EXPECT_EQ(outcome.contactName, "Ada Byron");
        }
        if (c.outcome == S::ePartialMatch) {
            ASSERT_EQ(outcome.partialContacts->size(), 1u);
            // The review is shown the form's own contact.
            EXPECT_EQ(outcome.contact->firstName, "Ada ");
            ASSERT_EQ(outcome.contact->phones->size(), 1u);
            EXPECT_EQ(outcome.contact->phones->front()->e164number, "+44 20 7946 0018");
            // A second Save still creates: the form's contact is new.
            submit(bloc, c.localOnly);
            EXPECT_EQ(sent.size(), 2u);
            EXPECT_TRUE(updated.empty());
        }
        bloc.close();
    }
}

}  // namespace
}  // namespace vennari
