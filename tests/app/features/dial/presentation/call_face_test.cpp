// The call face over the real call state holder: what it shows for each call the call layer
// reports, the number field (keys, the debounced contact-name search, clearing on a call) and
// the events its controls send.
#include <gtest/gtest.h>

#include <QQmlComponent>

#include "app/utils/phone_number_formatter.h"
#include "tests/app/features/dial/presentation/dial_world.h"
#include "tests/support/qt_wait.h"

namespace vennari::test {
namespace {

using namespace std::chrono_literals;
using sip::CallDirectionEnum;

// One call face on a fresh dial world, created from QML the way a page would declare it. Tests
// drive the call layer through `world` and then read the face back by property name. Being a new
// world for each use, it carries no call, tone or tracked event over from an earlier case.
class FaceWorld {
public:
    FaceWorld() {
        // The world is attached and the import path added before the component is built, so what
        // the face looks up in the engine while it is created is already there.
        world.attachTo(engine);
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData("import Vennari.Dial\nCallFace {}", QUrl());
        // The cast gives null both when the QML fails to build and when it builds something other
        // than a CallFace. The error string then tells why in the first case.
        face.reset(qobject_cast<dial::CallFace*>(component.create()));
        EXPECT_NE(face, nullptr) << qPrintable(component.errorString());
    }
    // The face is destroyed first, while the engine and the call state it is bound to still exist.
    ~FaceWorld() { face.reset(); }
    // Reads by property name at run time, so a misspelt name is no build error: Qt gives an
    // invalid value, which reads here as an empty string and would match an expected "".
    std::string get(const char* property) const {
        return face->property(property).toString().toStdString();
    }
    // As with get, an unknown property reads as false, so an EXPECT_FALSE on a wrong name passes
    // without checking anything.
    bool flag(const char* property) const { return face->property(property).toBool(); }

    // The declaration order matters: members are destroyed in reverse, so the world outlives the
    // engine and the engine outlives the face.
    DialWorld world;
    QQmlEngine engine;
    std::unique_ptr<dial::CallFace> face;
};

// One row of the state table: a script of call layer reports and what the face must show once they
// have run.
struct Shown {
    const char* what;
    // Runs after the face exists, so a row checks how the face follows reports, not what it reads
    // when created.
    std::function<void(FakeCallLayer&)> calls;
    dial::CallFace::Body body;
    const char* status;
    const char* name;
    // Empty when there is no call, and also when the party has no name, since the number then
    // stands in the name's place.
    const char* number;
    const char* initials;
    bool incoming;
    // Expected true for the queue call ringing in and false in the other rows, the direct inbound
    // calls included.
    bool ignoreOnly;
};

TEST(CallFaceStates, EachCallShowsItsBodyPartyAndStatus) {
    const Shown cases[] = {
        {"no call", [](FakeCallLayer&) {}, dial::CallFace::DialPad, "", "", "", "OB", false, false},
        {"calling out",
         [](FakeCallLayer& l) { l.newCall("c1", CallDirectionEnum::OUTBOUND, "2000"); },
         dial::CallFace::Connecting, "CONNECTING...", "Ada Lovelace", "Ext: 2000", "AL", false,
         false},
        {"ringing in",
         [](FakeCallLayer& l) { l.newCall("c1", CallDirectionEnum::INBOUND, "2001"); },
         dial::CallFace::Connecting, "INBOUND DIRECT CALL", "Ada Lovelace", "Ext: 2001", "AL", true,
         false},
        {"a queue call ringing in",
         [](FakeCallLayer& l) {
             l.newCall("c1", CallDirectionEnum::INBOUND, "2001");
             // The queue name is set on the session after the call was reported, so the step that
             // follows is needed to report the call again with it. The status then reads
             // "CONNECTING..." where a direct inbound call reads "INBOUND DIRECT CALL".
             l.get("c1").queueName = "Sales";
             l.step("c1", sip::CallStateEnum::PROGRESS);
         },
         dial::CallFace::Connecting, "CONNECTING...", "Ada Lovelace", "Ext: 2001", "AL", true,
         true},
        {"a caller without a name",
         [](FakeCallLayer& l) {
             l.newCall("c1", CallDirectionEnum::INBOUND, "2001");
             // Replaces the whole party list with one party that has no first or last name. The
             // name line falls back to "Ext: 2001", the number line goes empty so the number isn't
             // shown twice, and the initials fall back to "IB" for an inbound call.
             l.get("c1").participants = {{{"number", "2001"},
                                          {"participantType", "Anonymous"},
                                          {"formattedPhoneNumber", "Ext: 2001"}}};
             l.step("c1", sip::CallStateEnum::PROGRESS);
         },
         dial::CallFace::Connecting, "INBOUND DIRECT CALL", "Ext: 2001", "", "IB", true, false},
        {"up",
         [](FakeCallLayer& l) {
             l.newCall("c1", CallDirectionEnum::OUTBOUND, "2000");
             l.step("c1", sip::CallStateEnum::CONFIRMED);
         },
         dial::CallFace::InCall, "CALL IN PROGRESS", "Ada Lovelace", "Ext: 2000", "AL", false,
         false},
        {"to a voicemail box",
         [](FakeCallLayer& l) {
             // The steps are those of the "up" row; the dialled number, *204 in place of 2000, is
             // what leads to the Voicemail body and status.
             l.newCall("c1", CallDirectionEnum::OUTBOUND, "*204");
             l.step("c1", sip::CallStateEnum::CONFIRMED);
         },
         dial::CallFace::Voicemail, "VOICEMAIL", "Ada Lovelace", "Ext: *204", "AL", false, false},
        {"a second call ringing in",
         [](FakeCallLayer& l) {
             l.newCall("c1", CallDirectionEnum::OUTBOUND, "2000");
             l.step("c1", sip::CallStateEnum::CONFIRMED);
             // The face now mixes two calls: the status still speaks of the call in progress,
             // while the number and the incoming flag are those of c2, the one ringing.
             l.newCall("c2", CallDirectionEnum::INBOUND, "2001");
         },
         dial::CallFace::InboundWhileInCall, "CALL IN PROGRESS", "Ada Lovelace", "Ext: 2001", "AL",
         true, false},
        // The waiting call's session names who calls now last.
        {"a second call ringing in, passed on to it",
         [](FakeCallLayer& l) {
             l.newCall("c1", CallDirectionEnum::OUTBOUND, "2000");
             l.step("c1", sip::CallStateEnum::CONFIRMED);
             l.newCall("c2", CallDirectionEnum::INBOUND, "2001");
             // Added behind the party that newCall gave, not in its place, so the row tells first
             // from last: taking the first would still show Ada Lovelace.
             l.get("c2").participants.push_back({{"firstName", "Grace"},
                                                 {"lastName", "Hopper"},
                                                 {"number", "2002"},
                                                 {"participantType", "Anonymous"},
                                                 {"formattedPhoneNumber", "Ext: 2002"}});
             l.step("c2", sip::CallStateEnum::PROGRESS);
         },
         dial::CallFace::InboundWhileInCall, "CALL IN PROGRESS", "Grace Hopper", "Ext: 2002", "GH",
         true, false},
        // A dialler call is named by its campaign wherever the status bar shows.
        {"a dialler call going out",
         [](FakeCallLayer& l) {
             l.newCall("c1", CallDirectionEnum::OUTBOUND, "2000");
             l.get("c1").campaignName = "Spring renewals";
             l.step("c1", sip::CallStateEnum::PROGRESS);
         },
         dial::CallFace::Connecting, "Spring renewals", "Ada Lovelace", "Ext: 2000", "AL", false,
         false},
        {"a dialler call up",
         [](FakeCallLayer& l) {
             l.newCall("c1", CallDirectionEnum::OUTBOUND, "2000");
             l.get("c1").campaignName = "Spring renewals";
             l.step("c1", sip::CallStateEnum::CONFIRMED);
         },
         dial::CallFace::InCall, "Spring renewals", "Ada Lovelace", "Ext: 2000", "AL", false,
         false},
        {"a dialler call to a voicemail box",
         [](FakeCallLayer& l) {
             l.newCall("c1", CallDirectionEnum::OUTBOUND, "*204");
             l.get("c1").campaignName = "Spring renewals";
             l.step("c1", sip::CallStateEnum::CONFIRMED);
         },
         dial::CallFace::Voicemail, "Spring renewals", "Ada Lovelace", "Ext: *204", "AL", false,
         false},
        {"a call with a blank campaign name",
         [](FakeCallLayer& l) {
             l.newCall("c1", CallDirectionEnum::OUTBOUND, "2000");
             // A single space is not an empty string, so this row fails if the face tests only for
             // emptiness: the header would then show a blank instead of the usual status.
             l.get("c1").campaignName = " ";
             l.step("c1", sip::CallStateEnum::CONFIRMED);
         },
         dial::CallFace::InCall, "CALL IN PROGRESS", "Ada Lovelace", "Ext: 2000", "AL", false,
         false},
        {"ended",
         [](FakeCallLayer& l) {
             l.newCall("c1", CallDirectionEnum::OUTBOUND, "2000");
             l.step("c1", sip::CallStateEnum::CONFIRMED);
             // The expected values equal those of the "no call" row, so nothing of the ended call
             // may stay behind, its name and dark look included.
             l.end("c1");
         },
         dial::CallFace::DialPad, "", "", "", "OB", false, false},
    };
    for (const auto& c : cases) {
        // A new world for each row, because the rows reuse the ids c1 and c2 and a call left from
        // the row before would change what is shown.
        FaceWorld w;
        c.calls(w.world.layer());
        EXPECT_EQ(w.face->body(), c.body) << c.what;
        EXPECT_EQ(w.get("statusText"), c.status) << c.what;
        EXPECT_EQ(w.get("displayName"), c.name) << c.what;
        EXPECT_EQ(w.get("displayNumber"), c.number) << c.what;
        EXPECT_EQ(w.get("initials"), c.initials) << c.what;
        EXPECT_EQ(w.flag("incoming"), c.incoming) << c.what;
        EXPECT_EQ(w.flag("ignoreOnly"), c.ignoreOnly) << c.what;
        // Has no column of its own since it follows from the body: dark for each body except the
        // dial pad.
        EXPECT_EQ(w.flag("dark"), c.body != dial::CallFace::DialPad) << c.what;
    }
}

// The avatar draws Latin first letters only: a name typed with a mark or an accent before its
// letters gives no "<" or half a character, and a party with no letter falls back.
TEST(CallFaceStates, TheAvatarShowsOnlyTheLettersOfTheNames) {
    struct Case {
        const char* first;
        const char* last;
        CallDirectionEnum direction;
        const char* initials;
    };
    // The type is spelled out on each entry because a range-for over a braced list must deduce one
    // element type, which bare braces would not give.
    for (const Case& c : {
             // A name counts by its first character once outer spaces are gone, not by the first
             // letter found in it. "<Sam>" therefore adds nothing and the single "S" comes from
             // Smith; skipping the mark would give "SS". Likewise the accented first name gives
             // nothing, not the "m" that follows, and "  grace " still gives "G".
             Case{"<Sam>", "Smith", CallDirectionEnum::INBOUND, "S"},
             Case{"  grace ", "hopper", CallDirectionEnum::OUTBOUND, "GH"},
             Case{"Sam", "", CallDirectionEnum::OUTBOUND, "S"},
             Case{"\xc3\x89mile", "Zola", CallDirectionEnum::INBOUND, "Z"},
             Case{"(Sales)", "#1", CallDirectionEnum::INBOUND, "IB"},
             Case{"\"", "", CallDirectionEnum::OUTBOUND, "OB"},
         }) {
        SCOPED_TRACE(std::string(c.first) + "|" + c.last);
        FaceWorld w;
        auto& l = w.world.layer();
        l.newCall("c1", c.direction, "2001");
        // Puts the names under test in place of the party newCall supplied; the step below then
        // reports them to the face.
        l.get("c1").participants = {{{"firstName", c.first},
                                     {"lastName", c.last},
                                     {"number", "2001"},
                                     {"participantType", "Anonymous"},
                                     {"formattedPhoneNumber", "Ext: 2001"}}};
        l.step("c1", sip::CallStateEnum::CONFIRMED);
        EXPECT_EQ(w.get("initials"), c.initials);
    }
}

// A caller the call layer knows only by a bare number reads as the lists show numbers.
TEST(CallFaceStates, ABareNumberWithoutANameIsFormatted) {
    // The user's locale decides the mask.
    PhoneNumberFormatter::setSourceLocaleProvider([] { return std::string("en-US"); });
    // The provider is set through a static call, so it would outlast this test and change number
    // formatting in later ones. The destructor takes it out on each way out of the test, an early
    // return included.
    struct Reset {
        ~Reset() { PhoneNumberFormatter::setSourceLocaleProvider(nullptr); }
    } reset;
    const std::string formatted = "(202) 555-0123";
    struct Case {
        const char* what;
        callbloc::Json party;
        std::string name;
    };
    // A number can come bare in two ways: the formatted field is there but merely repeats the
    // digits, or it is absent. Both must end in the same mask, 2025550123 becoming (202) 555-0123.
    const Case cases[] = {
        {"given bare",
         {{"number", "2025550123"},
          {"participantType", "Anonymous"},
          {"formattedPhoneNumber", "2025550123"}},
         formatted},
        {"none given", {{"number", "2025550123"}, {"participantType", "Anonymous"}}, formatted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FaceWorld w;
        auto& l = w.world.layer();
        l.newCall("c1", CallDirectionEnum::INBOUND, "2025550123");
        l.get("c1").participants = {c.party};
        l.step("c1", sip::CallStateEnum::CONFIRMED);
        EXPECT_EQ(w.get("displayName"), c.name);
        EXPECT_EQ(w.get("displayNumber"), "") << "one line: the name is the number";
    }
}

TEST(CallFaceStates, MuteHoldAndTheTimerFollowTheCall) {
    FaceWorld w;
    auto& l = w.world.layer();
    l.newCall("c1", CallDirectionEnum::OUTBOUND, "2000");
    l.step("c1", sip::CallStateEnum::CONFIRMED);
    EXPECT_EQ(w.get("timerText"), "00:00");
    // The timer reads the world's clock, so no real time passes: 65 seconds make one minute and
    // five seconds, "01:05".
    w.world.calls.clock.advance(65s);
    EXPECT_EQ(w.get("timerText"), "01:05");
    // Mute and hold are separate flags; the check that follows makes sure muting doesn't light
    // hold as well.
    l.step("c1", sip::CallStateEnum::MUTED);
    EXPECT_TRUE(w.flag("muted"));
    EXPECT_FALSE(w.flag("held"));
    l.step("c1", sip::CallStateEnum::HOLD);
    EXPECT_TRUE(w.flag("held"));
    l.end("c1");
    EXPECT_EQ(w.get("timerText"), "00:00") << "the next call starts from nothing";
}

// A call on hold says so in its header, whoever held it; a call that waits on hold behind the
// shown one (the call in progress when a party was added) is named, and a tap swaps to it.
TEST(CallFaceStates, AHeldCallSaysSoAndTheCallWaitingOnHoldIsNamed) {
    FaceWorld w;
    auto& l = w.world.layer();
    l.newCall("c1", CallDirectionEnum::OUTBOUND, "2000");
    // Gives c1 a party of its own. The calls newCall makes show as Ada Lovelace, so without this
    // the held call and the added one would share a name and the checks below couldn't tell them
    // apart.
    l.get("c1").participants = {
        nlohmann::ordered_json{{"firstName", "Olive"}, {"lastName", "Banks"}, {"number", "2000"}}};
    l.step("c1", sip::CallStateEnum::CONFIRMED);
    EXPECT_EQ(w.get("statusText"), "CALL IN PROGRESS");
    EXPECT_FALSE(w.flag("onHold"));
    l.step("c1", sip::CallStateEnum::HOLD);
    EXPECT_EQ(w.get("statusText"), "CALL ON HOLD");
    EXPECT_TRUE(w.flag("onHold"));
    l.step("c1", sip::CallStateEnum::UNHOLD);
    EXPECT_EQ(w.get("statusText"), "CALL IN PROGRESS");
    EXPECT_EQ(w.get("heldCallName"), "") << "no other call";

    // ADD TO CALL: the call layer holds the first call (not the user: its tile stays unlit)
    // and calls the added party.
    l.get("c1").isOnHold = true;
    // The flag set above is session data; publishing the state is what reports it to the face.
    l.publish("c1", sip::CallStateEnum::HOLD);
    // From here c2 is the shown call, which is why the status goes back to "CALL IN PROGRESS"
    // while c1 stays on hold behind it.
    l.newCall("c2", CallDirectionEnum::OUTBOUND, "2001");
    l.step("c2", sip::CallStateEnum::CONFIRMED);
    EXPECT_EQ(w.get("statusText"), "CALL IN PROGRESS") << "the added call is not on hold";
    EXPECT_EQ(w.get("heldCallName"), "Olive Banks");
    w.face->swapToHeldCall();
    // Looks for the entry anywhere in the log rather than comparing the whole log. There is no
    // wait, so the swap has to reach the call layer before swapToHeldCall returns.
    EXPECT_NE(std::find(l.actions.begin(), l.actions.end(), "swapCall c1"), l.actions.end());

    // Merged: the held leg is a party of the merged call, not a call waiting.
    l.get("c2").isInConference = true;
    l.publish("c2", sip::CallStateEnum::CALL_CONFERENCED);
    EXPECT_EQ(w.get("heldCallName"), "") << "a party of the merged call shown as waiting";
    // c1 has stayed on hold throughout, so the name coming back shows that the conference flag
    // alone had hidden it.
    l.get("c2").isInConference = false;
    l.publish("c2", sip::CallStateEnum::UNHOLD);
    EXPECT_EQ(w.get("heldCallName"), "Olive Banks");

    l.get("c1").isOnHold = false;
    l.end("c1");
    EXPECT_EQ(w.get("heldCallName"), "") << "the held call has ended";
}

TEST(CallFaceNumber, KeysBuildTheNumberAndTheSearchWaitsForTypingToStop) {
    FaceWorld w;
    // "x" is no dial key: it must neither enter the number nor sound, so four presses give "911"
    // and three tones.
    for (const char* key : {"9", "1", "x", "1"})
        QMetaObject::invokeMethod(w.face.get(), "pressKey", Q_ARG(QString, key));
    EXPECT_EQ(w.get("number"), "911");
    // Tones may arrive after the key press returns, hence the wait. It is an ASSERT because the
    // loop below would pass without checking anything on an empty log.
    ASSERT_TRUE(waitUntil([&] { return w.world.toneLog.sent.size() == 3; }))
        << "a tone for each key, none for the refused one";
    for (const auto& sent : w.world.toneLog.sent) {
        EXPECT_TRUE(sent.starts_with("vennari_kit ")) << sent;
        EXPECT_NE(sent.find("startDTMFTone"), std::string::npos) << sent;
    }
    // Together the two steps bracket the search delay: after 300 ms there must be no name yet, and
    // by 450 ms it must be there. A delay changed to fall outside that span fails one of the two
    // checks.
    w.world.calls.clock.advance(300ms);
    EXPECT_EQ(w.get("contactName"), "");
    w.world.calls.clock.advance(150ms);
    EXPECT_EQ(w.get("contactName"), "Emergency Call");

    // Takes off the last digit alone, 911 to 91, where clearNumber empties the field.
    QMetaObject::invokeMethod(w.face.get(), "erase");
    EXPECT_EQ(w.get("number"), "91");
    QMetaObject::invokeMethod(w.face.get(), "clearNumber");
    EXPECT_EQ(w.get("number"), "");
}

TEST(CallFaceNumber, TheCallButtonPlacesTheTypedExtensionAndTheCallClearsTheField) {
    FaceWorld w;
    w.face->setProperty("number", "2000");
    // The argument says whether the call is tracked: true leaves the one event "Initiate Call
    // keypad", while false, as in the next test, leaves none.
    QMetaObject::invokeMethod(w.face.get(), "makeCall", Q_ARG(bool, true));
    // The call is placed after makeCall returns. The ASSERT also guards the front() below, which
    // must not be called on an empty list.
    ASSERT_TRUE(waitUntil([&] { return !w.world.layer().placed.empty(); }));
    const auto& placed = w.world.layer().placed.front();
    // With a default, a missing key reads as "" and fails the comparison instead of throwing.
    EXPECT_EQ(placed.value("number", ""), "2000");
    EXPECT_EQ(placed.value("participantType", ""), "TEAMMATE");
    EXPECT_EQ(w.world.tracked, std::vector<std::string>{"Initiate Call keypad"});
    // The test reports the call itself: the field is checked against the call layer's report, not
    // against the button press.
    w.world.layer().newCall("c1", CallDirectionEnum::OUTBOUND, "2000");
    EXPECT_EQ(w.get("number"), "") << "a call clears the field";
}

TEST(CallFaceNumber, EnterPlacesTheCallWithoutTheAnalyticsEvent) {
    FaceWorld w;
    w.face->setProperty("number", "5551230001");
    QMetaObject::invokeMethod(w.face.get(), "makeCall", Q_ARG(bool, false));
    ASSERT_TRUE(waitUntil([&] { return !w.world.layer().placed.empty(); }));
    // A full phone number goes out as ANONYMOUS, where the extension 2000 in the test above went
    // out as TEAMMATE.
    EXPECT_EQ(w.world.layer().placed.front().value("participantType", ""), "ANONYMOUS");
    EXPECT_TRUE(w.world.tracked.empty());
}

TEST(CallFaceActions, EachControlSendsItsEventForTheShownCall) {
    // One row: the call to set up, the method a control invokes and the exact entry the fake call
    // layer must log. An entry holds the action and the call id; declining adds 603, which tells
    // it from a plain hang-up.
    struct Case {
        const char* what;
        sip::CallDirectionEnum direction;
        // Whether the call is confirmed before the press; when false the control acts on a call
        // that is still ringing or connecting.
        bool up;
        const char* method;
        const char* action;
        bool heldByLayer;  // the call layer held it (an added or consulted call)
    };
    const Case cases[] = {
        {"answer", CallDirectionEnum::INBOUND, false, "answer", "answer c1", false},
        {"send to voicemail", CallDirectionEnum::INBOUND, false, "decline", "hangup c1 603", false},
        {"end while ringing out", CallDirectionEnum::OUTBOUND, false, "endConnecting", "hangup c1",
         false},
        {"hang up", CallDirectionEnum::OUTBOUND, true, "hangUp", "hangup c1", false},
        {"mute", CallDirectionEnum::OUTBOUND, true, "toggleMute", "mute c1", false},
        {"hold", CallDirectionEnum::OUTBOUND, true, "toggleHold", "hold c1", false},
        // Held is the session's one flag: a call the call layer held resumes at the first tap.
        {"resume a call the call layer held", CallDirectionEnum::OUTBOUND, true, "toggleHold",
         "unhold c1", true},
    };
    for (const auto& c : cases) {
        FaceWorld w;
        auto& l = w.world.layer();
        l.newCall("c1", c.direction, "2001");
        if (c.up)
            l.step("c1", sip::CallStateEnum::CONFIRMED);
        if (c.heldByLayer) {
            // Puts the call on hold without the user's toggle, so the one tap below must send
            // "unhold c1". A face that counted its own taps would send "hold c1" instead.
            l.get("c1").isOnHold = true;
            l.publish("c1", sip::CallStateEnum::HOLD);
            EXPECT_TRUE(w.flag("held")) << c.what;
        }
        QMetaObject::invokeMethod(w.face.get(), c.method);
        // The press returns before the action is logged, so the test waits up to two seconds for
        // the entry.
        EXPECT_TRUE(waitUntil(
            [&] {
                return std::find(l.actions.begin(), l.actions.end(), c.action) != l.actions.end();
            },
            2s))
            << c.what;
    }
}

// A call that rings in between a press and its action takes the screen; the action is still for
// the call that was shown when the control was pressed.
TEST(CallFaceActions, AControlActsOnTheCallShownWhenItWasPressed) {
    // The control, and whether the call it is pressed for is up by then.
    const std::pair<const char*, bool> presses[] = {
        {"answer", false}, {"endConnecting", false}, {"hangUp", true}};
    for (const auto& [method, up] : presses) {
        SCOPED_TRACE(method);
        FaceWorld w;
        auto& l = w.world.layer();
        const bool answering = std::string(method) == "answer";
        l.newCall("c1", answering ? CallDirectionEnum::INBOUND : CallDirectionEnum::OUTBOUND,
                  "2001");
        if (up)
            l.step("c1", sip::CallStateEnum::CONFIRMED);
        QMetaObject::invokeMethod(w.face.get(), method);
        // Comes straight after the press with no wait between, so c2 is on screen before the
        // pressed control's action has been waited for.
        l.newCall("c2", CallDirectionEnum::INBOUND, "2002");
        // Without this the test would prove nothing: if c1 were still the shown call, acting on
        // the shown call would pass as well.
        ASSERT_EQ(w.world.calls.bloc->state().call->id, "c2") << "the new call took the screen";
        const std::string wanted = answering ? "answer c1" : "hangup c1";
        // Compares the whole log, so an action sent to c2, alone or next to the right one, doesn't
        // match.
        EXPECT_TRUE(waitUntil([&] { return l.actions == std::vector<std::string>{wanted}; }, 2s))
            << "only the call pressed for, the one that rang in left ringing";
    }
}

// The call header over the other tabs and pages: who the call is with, what it can do there for
// each call, and what its buttons send.
TEST(CallHeaderFace, ShowsTheLiveCallAndActsOnIt) {
    struct Case {
        const char* what;
        std::function<void(FakeCallLayer&)> calls;
        bool active, ringing;
        const char* name;
        const char* detail;
        const char* method;  // the button pressed; none: nothing is pressed
        const char* action;  // what the call layer is asked then
    };
    const Case cases[] = {
        {"no call", [](FakeCallLayer&) {}, false, false, "", "", nullptr, nullptr},
        {"ringing in, accepted",
         [](FakeCallLayer& l) { l.newCall("c1", CallDirectionEnum::INBOUND, "2001"); }, true, true,
         "Ada Lovelace", "INCOMING CALL", "accept", "answer c1"},
        {"ringing in, declined",
         [](FakeCallLayer& l) { l.newCall("c1", CallDirectionEnum::INBOUND, "2001"); }, true, true,
         "Ada Lovelace", "INCOMING CALL", "decline", "hangup c1 603"},
        {"calling out, ended there",
         [](FakeCallLayer& l) { l.newCall("c1", CallDirectionEnum::OUTBOUND, "2000"); }, true,
         false, "Ada Lovelace", "CONNECTING...", "hangUp", "hangup c1"},
        {"up, hung up there",
         [](FakeCallLayer& l) {
             l.newCall("c1", CallDirectionEnum::OUTBOUND, "2000");
             l.step("c1", sip::CallStateEnum::CONFIRMED);
         },
         true, false, "Ada Lovelace", "00:00", "hangUp", "hangup c1"},
        {"a second call waiting, taken with the first held",
         [](FakeCallLayer& l) {
             l.newCall("c1", CallDirectionEnum::OUTBOUND, "2000");
             l.step("c1", sip::CallStateEnum::CONFIRMED);
             // Ringing behind a call that is up changes what accept does: it sends "holdAndAccept
             // c2", where a lone ringing call gets "answer c1".
             l.newCall("c2", CallDirectionEnum::INBOUND, "2001");
         },
         true, true, "Ada Lovelace", "CALL WAITING", "accept", "holdAndAccept c2"},
        {"ended",
         [](FakeCallLayer& l) {
             l.newCall("c1", CallDirectionEnum::OUTBOUND, "2000");
             l.step("c1", sip::CallStateEnum::CONFIRMED);
             l.end("c1");
         },
         false, false, "", "", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set up by hand because FaceWorld casts to CallFace. The order is the same: the face is
        // declared last, so it is destroyed before the engine and the world.
        DialWorld world;
        QQmlEngine engine;
        world.attachTo(engine);
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData("import Vennari.Dial\nCallHeaderFace {}", QUrl());
        std::unique_ptr<QObject> face(component.create());
        ASSERT_NE(face, nullptr) << qPrintable(component.errorString());
        auto& l = world.layer();
        c.calls(l);
        EXPECT_EQ(face->property("active").toBool(), c.active);
        EXPECT_EQ(face->property("ringing").toBool(), c.ringing);
        EXPECT_EQ(face->property("callerName").toString().toStdString(), c.name);
        EXPECT_EQ(face->property("detail").toString().toStdString(), c.detail);
        EXPECT_FALSE(face->property("mergeable").toBool());
        // A shown call's badge is recorded with the application state holder, last as shown.
        if (c.active) {
            // back() on an empty vector is undefined, so a missing badge has to stop the test
            // here.
            ASSERT_FALSE(world.badges.empty());
            const auto& last = world.badges.back();
            EXPECT_EQ(last.callId, world.calls.bloc->state().call->id);
            EXPECT_NE(last.body, 0u);
            EXPECT_FALSE(last.callState.empty());
            EXPECT_NE(last.participant.find("number"), std::string::npos) << last.participant;
        }
        if (!c.method)
            continue;
        // Drops what the row's script left in both logs, so the checks below see only what the
        // button press caused.
        l.actions.clear();
        world.assessmentDismissals.clear();
        QMetaObject::invokeMethod(face.get(), c.method);
        EXPECT_TRUE(waitUntil(
            [&] {
                return std::find(l.actions.begin(), l.actions.end(), c.action) != l.actions.end();
            },
            2s));
        // An answer from the header lowers a network assessment first.
        const std::string method = c.method;
        // The two answers differ in the value passed on: accept gives one dismissal with false,
        // decline one with true. Hanging up gives none.
        if (method == "accept")
            EXPECT_EQ(world.assessmentDismissals, std::vector<bool>{false});
        else if (method == "decline")
            EXPECT_EQ(world.assessmentDismissals, std::vector<bool>{true});
        else
            EXPECT_TRUE(world.assessmentDismissals.empty());
    }
}

// The header records its badge once per call state while it is on screen; off screen (the
// keypad tab) it records nothing, and it records again once back.
TEST(CallHeaderFace, RecordsItsBadgeOnlyWhileShownAndOncePerCallState) {
    DialWorld world;
    QQmlEngine engine;
    world.attachTo(engine);
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData("import Vennari.Dial\nCallHeaderFace {}", QUrl());
    std::unique_ptr<QObject> face(component.create());
    ASSERT_NE(face, nullptr) << qPrintable(component.errorString());
    auto& l = world.layer();
    l.newCall("c1", CallDirectionEnum::OUTBOUND, "2000");
    ASSERT_EQ(world.badges.size(), 1u);
    // Taken as a copy, since the list grows below and a reference into it could dangle.
    const auto body = world.badges[0].body;
    l.step("c1", sip::CallStateEnum::CONFIRMED);
    ASSERT_TRUE(waitUntil([&] { return world.badges.size() == 2u; }, 2s));
    // Confirming the call adds a second badge with a new call state but the same body, so the
    // state alone is reason enough to record again.
    EXPECT_NE(world.badges[1].callState, world.badges[0].callState);
    EXPECT_EQ(world.badges[1].body, body);

    face->setProperty("shown", false);
    l.newCall("c2", CallDirectionEnum::INBOUND, "2001");
    // Lets queued work run before counting; otherwise a badge still waiting in the event loop
    // would go unnoticed.
    QCoreApplication::processEvents();
    EXPECT_EQ(world.badges.size(), 2u) << "recorded while off screen";
    face->setProperty("shown", true);
    // Checked without a wait: coming back on screen must record at once, and one badge for the
    // call now shown, not one for each change missed.
    ASSERT_EQ(world.badges.size(), 3u);
    EXPECT_EQ(world.badges[2].callId, world.calls.bloc->state().call->id);
}

TEST(CallFaceActions, TouchTonesGoToTheCallAndPlusIsNoTone) {
    FaceWorld w;
    auto& l = w.world.layer();
    l.newCall("c1", CallDirectionEnum::OUTBOUND, "2000");
    l.step("c1", sip::CallStateEnum::CONFIRMED);
    // Unlike in the number field, a key here goes to the live call. "+" sits between two real
    // tones, so the test also shows that a refused key doesn't hold up the one after it.
    for (const char* key : {"5", "+", "#"})
        QMetaObject::invokeMethod(w.face.get(), "sendTone", Q_ARG(QString, key));
    ASSERT_TRUE(waitUntil(
        [&] {
            // Counts just the tone entries, so other actions in the log don't disturb the wait.
            return std::count_if(l.actions.begin(), l.actions.end(),
                                 [](const std::string& a) { return a.starts_with("dtmf"); }) == 2;
        },
        3s));
    std::vector<std::string> tones;
    for (const auto& a : l.actions)
        if (a.starts_with("dtmf"))
            tones.push_back(a);
    // Compares content and order: "5" before "#", both for c1, and no entry for "+".
    EXPECT_EQ(tones, (std::vector<std::string>{"dtmf c1 5", "dtmf c1 #"}));
}

}  // namespace
}  // namespace vennari::test
