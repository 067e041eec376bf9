// The desk-phone side of a dial link: a desk-phone user's desk phone is rung for the contact the
// link names (looked up by id, or by number in the extension's C2C mode); anyone else, or a
// failed request, takes the call screen back to the dial pad and clears the stored contact,
// leaving a softphone call that is up on its screen.
#include "app/features/dial/bloc/call/desk_phone_bloc.h"

#include <gtest/gtest.h>

#include "tests/app/features/dial/bloc/call/call_bloc_fakes.h"

namespace vennari::callbloc {
namespace {

using namespace std::chrono;

Contact named(const std::string& id, const char* first, const char* last) {
    Contact c;
    c.id = id;
    c.firstName = first;
    c.lastName = last;
    return c;
}

struct DeskPhoneWorld {
    FakeClock clock;
    test::FakeUser user;
    test::SlowContacts contacts{clock};
    bool loggedIn = true, callUp = false;
    std::optional<std::string> answer = "dp-1";
    std::vector<std::string> created, steps;
    DeskPhoneBloc bloc{ports()};

    DeskPhoneBloc::Ports ports() {
        DeskPhoneBloc::Ports p;
        p.isLoggedIn = [this] { return loggedIn; };
        p.user = &user;
        p.contacts = &contacts;
        p.defaultOutboundCallerId = [] { return std::string("+15550999"); };
        p.createDeskPhoneCall = [this](std::string id, std::string name, std::string from,
                                       std::string to) {
            return create(std::move(id), std::move(name), std::move(from), std::move(to));
        };
        p.setC2CContactId = [this](std::string id) { steps.push_back("c2c " + id); };
        p.resetC2CContactId = [this] { steps.push_back("reset c2c"); };
        p.resetToDialPad = [this] { steps.push_back("dial pad"); };
        p.hasActiveCalls = [this] { return callUp; };
        return p;
    }
    // A member coroutine: its parameters live in its own frame.
    QCoro::Task<std::optional<std::string>> create(std::string id, std::string name,
                                                   std::string from, std::string to) {
        created.push_back(id + "|" + name + "|" + from + "|" + to);
        co_return answer;
    }
    void link(appbloc::DeskPhoneC2CCallEvent e) {
        bloc.clickToCall(std::move(e));
        clock.advance(seconds(2));
    }
};

appbloc::DeskPhoneC2CCallEvent linkTo(std::optional<std::string> contactId,
                                      std::optional<std::string> mode,
                                      std::string number = "+15550100") {
    appbloc::DeskPhoneC2CCallEvent e;
    e.number = number;
    e.contactId = std::move(contactId);
    e.contactFullName = "From Link";
    e.extensionC2cMode = std::move(mode);
    e.contactDeepLinkUrl = "https://crm.example/candidate/7";
    return e;
}

// Who the desk phone calls for: the contact found by id, else by number in C2C mode, else the
// link's own id and name.
TEST(DeskPhoneBloc, ADeskPhoneUserIsRungForTheLinksContact) {
    struct Case {
        const char* name;
        std::optional<std::string> contactId, mode;
        std::string number;
        std::string created;
        std::vector<std::string> lookups;
    } cases[] = {
        {"found by id", "c1", std::nullopt, "+15550100", "c1|Ann Lee|+15550999|+15550100", {}},
        {"id not found", "c9", std::nullopt, "+15550100", "c9|From Link|+15550999|+15550100", {}},
        {"C2C by number",
         std::nullopt,
         "C2C",
         "+15550100",
         "c2|Bo Ng|+15550999|+15550100",
         {"+15550100 local=false"}},
        {"C2C, an extension is not looked up",
         std::nullopt,
         "C2C",
         "204",
         "|From Link|+15550999|204",
         {}},
        {"another mode", std::nullopt, "DIAL", "+15550100", "|From Link|+15550999|+15550100", {}},
    };
    for (const auto& c : cases) {
        DeskPhoneWorld w;
        w.user.deskphoneDefault = true;
        w.contacts.contacts = {{"c1", named("c1", "Ann", "Lee")}};
        w.contacts.byDialledNumber = {{"+15550100", named("c2", "Bo", "Ng")}};
        w.link(linkTo(c.contactId, c.mode, c.number));
        ASSERT_EQ(w.created.size(), 1u) << c.name;
        EXPECT_EQ(w.created[0], c.created) << c.name;
        EXPECT_EQ(w.contacts.dialledLookups, c.lookups) << c.name;
        auto id = c.created.substr(0, c.created.find('|'));
        EXPECT_EQ(w.steps, std::vector<std::string>{"c2c " + id}) << c.name;
        EXPECT_EQ(w.bloc.state().deskPhoneCallId, "dp-1") << c.name;
        EXPECT_EQ(w.bloc.state().entity, "CANDIDATE") << c.name;
    }
}

TEST(DeskPhoneBloc, AFailedDeskPhoneCallGoesBackToTheDialPad) {
    DeskPhoneWorld w;
    w.user.deskphoneDefault = true;
    w.answer = std::nullopt;
    w.link(linkTo("c1", std::nullopt));
    EXPECT_EQ(w.steps, (std::vector<std::string>{"c2c c1", "dial pad", "reset c2c"}));
    EXPECT_EQ(w.bloc.state().deskPhoneCallId, "");
}

// A softphone user (or nobody signed in) rings no desk phone; the dial pad comes back only when
// no softphone call is up, so the softphone call the same link placed keeps its screen.
TEST(DeskPhoneBloc, AnyoneElseRingsNoDeskPhone) {
    struct Case {
        const char* name;
        bool loggedIn, deskPhoneUser, callUp;
        std::vector<std::string> steps;
    } cases[] = {
        {"softphone user", true, false, false, {"dial pad", "reset c2c"}},
        {"softphone user in a call", true, false, true, {"reset c2c"}},
        {"signed out", false, true, false, {"dial pad", "reset c2c"}},
    };
    for (const auto& c : cases) {
        DeskPhoneWorld w;
        w.loggedIn = c.loggedIn;
        w.user.deskphoneDefault = c.deskPhoneUser;
        w.callUp = c.callUp;
        w.link(linkTo("c1", std::nullopt));
        EXPECT_TRUE(w.created.empty()) << c.name;
        EXPECT_EQ(w.steps, c.steps) << c.name;
    }
}

}  // namespace
}  // namespace vennari::callbloc
