// Scopes attached to a QML engine, one of each kind, and the faces that QML completes over them.
#include "tests/app/core/state/scoped_face_test.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QQmlContext>
#include <stdexcept>

namespace vennari::test {
namespace {

TEST(EngineScope, EachKindIsFoundOnItsOwnEngineAndEndsWithIt) {
    auto engine = std::make_unique<QQmlEngine>();
    QQmlEngine other;
    EXPECT_EQ(RedScope::of(engine.get()), nullptr);
    EXPECT_EQ(RedScope::of(nullptr), nullptr);

    auto& red = RedScope::attach(*engine, std::make_unique<RedScope>());
    auto& blue = BlueScope::attach(*engine, std::make_unique<BlueScope>());
    EXPECT_EQ(RedScope::of(engine.get()), &red);
    EXPECT_EQ(BlueScope::of(engine.get()), &blue);
    EXPECT_EQ(RedScope::of(&other), nullptr);

    // A second of a kind is a programming error, and the first stays.
    EXPECT_THROW(RedScope::attach(*engine, std::make_unique<RedScope>("second")), std::logic_error);
    EXPECT_EQ(RedScope::of(engine.get()), &red);
    EXPECT_EQ(RedScope::of(engine.get())->name, "red");

    QPointer<RedScope> watched(&red);
    engine.reset();
    EXPECT_TRUE(watched.isNull());
}

TEST(ScopedFace, ACompletedFaceBuildsOnceFromItsEnginesScopeAndAnnouncesItsState) {
    struct Case {
        const char* what;
        bool hasEngine;
        bool attachRed;
        bool attachBlue;
        std::string builtFrom;
    };
    const Case cases[] = {
        {"its scope is there", true, true, true, "red"},
        {"only another kind is there", true, false, true, ""},
        {"the engine has no scope", true, false, false, ""},
        {"the face has no engine", false, true, false, ""},
    };
    for (const auto& c : cases) {
        QQmlEngine engine;
        if (c.attachRed)
            RedScope::attach(engine, std::make_unique<RedScope>());
        if (c.attachBlue)
            BlueScope::attach(engine, std::make_unique<BlueScope>());
        RedFace face;
        if (c.hasEngine)
            QQmlEngine::setContextForObject(&face, engine.rootContext());
        face.classBegin();
        EXPECT_EQ(face.builds, 0) << c.what;
        face.componentComplete();
        EXPECT_EQ(face.builds, 1) << c.what;
        EXPECT_EQ(face.builtFrom, c.builtFrom) << c.what;
        // Bindings read the face before it completed: they are told to read it again.
        EXPECT_EQ(face.announced, 1) << c.what;
        // Without a ScopeOf base, and not answering for itself, it says it has no scope.
        EXPECT_FALSE(face.property("available").toBool()) << c.what;
    }
}

// A face with a ScopeOf base is built by it, from its kind of scope only, and never completes
// by hand; a family that asks for named waits has them before the build step.
TEST(ScopeOf, TheFaceIsBuiltOnceFromItsKindOfScopeWithItsWaitsWhenTheFamilyAsks) {
    struct Case {
        const char* what;
        bool attachRed;
        bool attachWaiting;
    };
    const Case cases[] = {
        {"both scopes are there", true, true},
        {"only the red scope", true, false},
        {"only the waiting scope", false, true},
        {"no scope", false, false},
    };
    for (const auto& c : cases) {
        QQmlEngine engine;
        RedScope* red =
            c.attachRed ? &RedScope::attach(engine, std::make_unique<RedScope>()) : nullptr;
        WaitingScope* waiting =
            c.attachWaiting ? &WaitingScope::attach(engine, std::make_unique<WaitingScope>())
                            : nullptr;
        RedScopeFace redFace;
        WaitingFace waitingFace;
        int announced = 0;
        QObject::connect(&redFace, &ScopedFace::stateChanged, [&] { ++announced; });
        EXPECT_FALSE(redFace.property("available").toBool()) << c.what << ": not completed yet";
        for (ScopedFace* face :
             {static_cast<ScopedFace*>(&redFace), static_cast<ScopedFace*>(&waitingFace)}) {
            QQmlEngine::setContextForObject(face, engine.rootContext());
            face->classBegin();
            face->componentComplete();
        }
        EXPECT_EQ(redFace.record.builds, red ? 1 : 0) << c.what;
        EXPECT_EQ(redFace.record.builtFrom, red) << c.what;
        EXPECT_EQ(redFace.scope(), red) << c.what;
        EXPECT_FALSE(redFace.record.hadWaits) << c.what << ": its family asks for none";
        EXPECT_EQ(redFace.completes, 0) << c.what;
        EXPECT_EQ(announced, 1) << c.what;
        EXPECT_EQ(waitingFace.record.builds, waiting ? 1 : 0) << c.what;
        EXPECT_EQ(waitingFace.record.builtFrom, waiting) << c.what;
        EXPECT_EQ(waitingFace.record.hadWaits, waiting != nullptr) << c.what;
        // What QML reads as `available`.
        EXPECT_EQ(redFace.property("available").toBool(), red != nullptr) << c.what;
        EXPECT_EQ(waitingFace.property("available").toBool(), waiting != nullptr) << c.what;
    }
}

// While a window is torn down its engine's scope may go before a page: the face then reads no
// scope rather than the one it had, and says it is no longer available; its own end follows.
TEST(ScopeOf, AFaceWhoseScopeGoesFirstReadsNoScope) {
    QQmlEngine engine;
    auto* red = &RedScope::attach(engine, std::make_unique<RedScope>());
    auto face = std::make_unique<RedScopeFace>();
    QQmlEngine::setContextForObject(face.get(), engine.rootContext());
    face->classBegin();
    face->componentComplete();
    ASSERT_EQ(face->scope(), red);
    ASSERT_TRUE(face->property("available").toBool());

    delete red;
    EXPECT_EQ(face->scope(), nullptr);
    EXPECT_FALSE(face->property("available").toBool());
    EXPECT_EQ(face->record.builds, 1) << "nothing is built again";
    face.reset();
}

}  // namespace
}  // namespace vennari::test
