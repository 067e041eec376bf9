// Choosing a file where the desktop offers no file chooser: the toolkit's own dialog opens over
// the window and answers once; with no window to open it over, the user is told why and the
// answer is no file. Screenshot: tests/screenshots/shell_toolkit_file_dialog.png. And an outside
// link that no browser opens is told of, not dropped in silence.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/bloc/app_bloc.h"
#include "app/components/app_toast_controller.h"
#include "app/main/app_shell_services.h"
#include "app/utils/url_launcher.h"
#include "platform/clock/fake_clock.h"
#include "platform/url_launcher/url_launcher.h"
#include "tests/support/qt_wait.h"
#include "tests/support/quick_harness.h"

namespace vennari {
namespace {

// The desktop's selector as it answers without a file chooser portal.
class NoPortal final : public platform::FileSelector {
public:
    void openFiles(platform::OpenFilesOptions options, Answer answer) override {
        asked.push_back(options.title);
        answer({{}, "no file dialog could be shown: no portal"});
    }
    void saveFile(platform::SaveFileOptions, Answer answer) override { answer({}); }
    void chooseFolder(platform::ChooseFolderOptions, Answer answer) override { answer({}); }
    std::vector<std::string> asked;
};

// The first shown item below the window's root that `wanted` accepts; null when none.
QQuickItem* shownItem(QQuickWindow& window, const std::function<bool(QQuickItem*)>& wanted) {
    std::vector<QQuickItem*> pending{window.contentItem()};
    while (!pending.empty()) {
        QQuickItem* item = pending.back();
        pending.pop_back();
        if (!item->isVisible())
            continue;
        if (wanted(item))
            return item;
        for (QQuickItem* child : item->childItems())
            pending.push_back(child);
    }
    return nullptr;
}

QByteArray className(const QObject* object) {
    return object ? QByteArray(object->metaObject()->className()) : QByteArray();
}

// The open toolkit dialog's panel, in the window's overlay (the style's "FileDialog" popup).
QQuickItem* openDialog(QQuickWindow& window) {
    return shownItem(window, [](QQuickItem* item) {
        return className(item->parent()).startsWith("FileDialog_");
    });
}

void clickCentre(QQuickWindow& window, QQuickItem* item) {
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
}

class ShellFileChoice : public ::testing::Test {
protected:
    void SetUp() override {
        AppToastController::setInstanceForTesting(std::make_unique<AppToastController>(clock));
        app = std::make_unique<AppBloc>(clock, appbloc::Ports{});
    }
    void TearDown() override {
        services.reset();
        app.reset();
        AppToastController::setInstanceForTesting(nullptr);
    }
    AppShellServices& make(QQmlEngine& engine) {
        services = std::make_unique<AppShellServices>(*app, engine, nullptr);
        auto selector = std::make_unique<NoPortal>();
        portal = selector.get();
        services->setFileSelector(std::move(selector));
        return *services;
    }
    platform::OpenFilesOptions pictures() const {
        platform::OpenFilesOptions options;
        options.title = "Profile picture";
        options.filters = {{"Pictures", {"png", "jpg"}}};
        options.initialFolder = folder.path().toStdString();
        return options;
    }

    FakeClock clock;
    QTemporaryDir folder;
    std::unique_ptr<AppBloc> app;
    std::unique_ptr<AppShellServices> services;
    NoPortal* portal = nullptr;
};

TEST_F(ShellFileChoice, WithoutAPortalTheToolkitDialogOpensAndAnswersOnce) {
    QFile picture(folder.filePath("me.png"));
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    picture.close();
    test::QuickHarness harness;
    QTemporaryDir pages;
    QFile page(pages.filePath("page.qml"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("import QtQuick\nRectangle { color: \"white\" }\n");
    page.close();
    ASSERT_TRUE(harness.load(QUrl::fromLocalFile(page.fileName()), {420, 640}));
    harness.view().requestActivate();

    std::vector<std::string> answers;
    make(harness.engine()).chooseFile(pictures(), [&](std::string path) {
        answers.push_back(path);
    });
    EXPECT_EQ(portal->asked, std::vector<std::string>{"Profile picture"});
    ASSERT_TRUE(test::waitUntil([&] { return openDialog(harness.view()) != nullptr; }));
    ASSERT_TRUE(harness.framesDrawn(3));
    harness.screenshot("shell_toolkit_file_dialog");
    EXPECT_TRUE(answers.empty()) << "no answer before the user closes the dialog";
    EXPECT_FALSE(AppToastController::instance().state().visible);

    // Escape closes it: no file, once.
    QTest::keyClick(&harness.view(), Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return !answers.empty(); }));
    EXPECT_EQ(answers, std::vector<std::string>{""});
    ASSERT_TRUE(test::waitUntil([&] { return openDialog(harness.view()) == nullptr; }));

    // Again: the picture is chosen and opened.
    services->chooseFile(pictures(), [&](std::string path) { answers.push_back(path); });
    ASSERT_TRUE(test::waitUntil([&] { return openDialog(harness.view()) != nullptr; }));
    ASSERT_TRUE(harness.framesDrawn(3));
    QQuickItem* row = shownItem(harness.view(), [](QQuickItem* item) {
        return className(item).startsWith("FileDialogDelegate_");
    });
    ASSERT_NE(row, nullptr);
    clickCentre(harness.view(), row);
    QQuickItem* open = shownItem(harness.view(), [](QQuickItem* item) {
        return className(item).startsWith("Button_") && item->property("text") == "Open";
    });
    ASSERT_NE(open, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return open->isEnabled(); }));
    clickCentre(harness.view(), open);
    ASSERT_TRUE(test::waitUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers[1], QFileInfo(picture).absoluteFilePath().toStdString());
    test::drainLoop();
    EXPECT_EQ(answers.size(), 2u) << "one answer per choice";
}

TEST_F(ShellFileChoice, WithNoDialogToShowTheUserIsToldWhyAndGetsNoFile) {
    // No window is shown, so the toolkit's dialog has nothing to open over.
    QQmlEngine engine;
    std::vector<std::string> answers;
    make(engine).chooseFile(pictures(), [&](std::string path) { answers.push_back(path); });
    EXPECT_EQ(answers, std::vector<std::string>{""});
    const auto& toast = AppToastController::instance().state();
    EXPECT_TRUE(toast.visible);
    EXPECT_EQ(toast.message,
              "No file dialog can be shown on this desktop, so no file can be chosen.");
}

// A desktop whose browser cannot start (here: refused to run): the help article's tap says so.
class FailingBrowser final : public platform::UrlOpener {
public:
    bool open(const std::string&) override { return true; }
    void openWatched(const std::string& url, std::function<void(bool)> answer) override {
        asked.push_back(url);
        answer(false);
    }
    std::vector<std::string> asked;
};

TEST_F(ShellFileChoice, ALinkNoBrowserOpensIsToldOf) {
    auto opener = std::make_unique<FailingBrowser>();
    auto* browser = opener.get();
    UrlLauncher::setOpenerForTesting(std::move(opener));
    QQmlEngine engine;
    make(engine).openLink("https://help.example.com/article");
    ASSERT_TRUE(test::waitUntil([] { return AppToastController::instance().state().visible; }));
    EXPECT_EQ(browser->asked, std::vector<std::string>{"https://help.example.com/article"});
    EXPECT_EQ(AppToastController::instance().state().message,
              "No browser could be opened for this link.");
    UrlLauncher::setOpenerForTesting(nullptr);
}

}  // namespace
}  // namespace vennari
