// The signed-in session's list of family bindings and the registry of the ports they publish:
// built in the list's order, ended and destroyed in reverse, and a port found only while the
// family that published it is there.
#include "app/core/session/family_bindings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vennari {
namespace {

// What the fake families did, in order.
std::vector<std::string>& journal() {
    static std::vector<std::string> events;
    return events;
}

struct PartyPort {
    int parties = 0;
};
struct FeedPort {
    bool live = false;
};

// What the fakes are built from: the registry alone.
struct FakeContext {
    SessionPorts& ports;
};

// A family that publishes a port of type Published (none when void) and reads one of type Read
// when it is built and when it goes.
template <const char* Name, class Published, class Read>
class FakeFamily final : public FamilyBinding {
public:
    explicit FakeFamily(FakeContext& context) : _ports(context.ports) {
        journal().push_back(std::string("start ") + Name + seen());
        if constexpr (!std::is_void_v<Published>)
            _ports.publish(_port);
    }
    ~FakeFamily() override {
        if constexpr (!std::is_void_v<Published>)
            _ports.withdraw(_port);
        journal().push_back(std::string("stop ") + Name + seen());
    }
    std::string_view name() const override { return Name; }
    void endCallLayer() override { journal().push_back(std::string("end ") + Name); }

private:
    std::string seen() const {
        if constexpr (std::is_void_v<Read>)
            return "";
        else
            return _ports.find<Read>() ? " (sees its port)" : " (sees none)";
    }
    struct Empty {};
    SessionPorts& _ports;
    std::conditional_t<std::is_void_v<Published>, Empty, Published> _port{};
};

constexpr char kContacts[] = "contacts";
constexpr char kHistory[] = "history";
constexpr char kDial[] = "dial";
constexpr char kSettings[] = "settings";

template <class Family>
std::unique_ptr<FamilyBinding> make(FakeContext& context) {
    return std::make_unique<Family>(context);
}

using Contacts = FakeFamily<kContacts, PartyPort, void>;
using History = FakeFamily<kHistory, FeedPort, void>;
using Dial = FakeFamily<kDial, void, PartyPort>;
using Settings = FakeFamily<kSettings, void, FeedPort>;

class FamilyBindingsTest : public ::testing::Test {
protected:
    void SetUp() override { journal().clear(); }
    SessionPorts ports;
    FakeContext shared{ports};
};

TEST_F(FamilyBindingsTest, StartsInOrderAndEndsAndStopsInReverse) {
    using Make = std::unique_ptr<FamilyBinding> (*)(FakeContext&);
    static constexpr Make kFamilies[] = {&make<Contacts>, &make<History>, &make<Dial>,
                                         &make<Settings>};
    {
        FamilyBindings bindings;
        bindings.start(kFamilies, shared);
        EXPECT_EQ(bindings.names(),
                  (std::vector<std::string_view>{"contacts", "history", "dial", "settings"}));
        EXPECT_NE(ports.find<PartyPort>(), nullptr);
        EXPECT_NE(ports.find<FeedPort>(), nullptr);
        bindings.endCallLayer();
    }
    EXPECT_EQ(journal(), (std::vector<std::string>{
                             "start contacts",
                             "start history",
                             "start dial (sees its port)",
                             "start settings (sees its port)",
                             "end settings",
                             "end dial",
                             "end history",
                             "end contacts",
                             "stop settings (sees its port)",
                             "stop dial (sees its port)",
                             "stop history",
                             "stop contacts",
                         }));
    EXPECT_TRUE(ports.empty());
}

// A reader built before the family it reads finds nothing, and one that outlives the family
// finds nothing once it has gone: nothing dangles either way.
TEST_F(FamilyBindingsTest, APortIsFoundOnlyWhileItsFamilyIsThere) {
    using Make = std::unique_ptr<FamilyBinding> (*)(FakeContext&);
    static constexpr Make kReaderFirst[] = {&make<Dial>, &make<Contacts>};
    FamilyBindings bindings;
    bindings.start(kReaderFirst, shared);
    bindings.clear();
    EXPECT_TRUE(bindings.empty());
    EXPECT_EQ(journal(), (std::vector<std::string>{"start dial (sees none)", "start contacts",
                                                   "stop contacts", "stop dial (sees none)"}));
    EXPECT_TRUE(ports.empty());
}

// Withdrawing a port that is not the published one (a second family of the same type that
// never got published) leaves the published one in place.
TEST(SessionPorts, WithdrawsOnlyThePublishedPort) {
    SessionPorts ports;
    PartyPort first;
    PartyPort other;
    ports.publish(first);
    ports.withdraw(other);
    EXPECT_EQ(ports.find<PartyPort>(), &first);
    EXPECT_EQ(ports.find<FeedPort>(), nullptr);
    ports.withdraw(first);
    EXPECT_TRUE(ports.empty());
}

}  // namespace
}  // namespace vennari
