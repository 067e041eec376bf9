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
    }
}

}  // namespace
}  // namespace vennari::test
