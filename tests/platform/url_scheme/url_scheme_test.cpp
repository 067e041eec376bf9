// The Linux registration of the URL scheme: the desktop entry's text, the user's default
// handler, and the desktop's own tools reading what was written (desktop-file-validate, and
// xdg-open starting the registered program with the link).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "platform/url_scheme/url_scheme.h"
#include "tests/support/qt_wait.h"

namespace vennari::platform {
namespace {

std::string execLine(const std::string& entry) {
    const size_t start = entry.find("\nExec=");
    return start == std::string::npos
               ? ""
               : entry.substr(start + 6, entry.find('\n', start + 1) - start - 6);
}

TEST(DesktopEntry, QuotesThePathSoTheDesktopReadsItBack) {
    struct Case {
        std::string path;
        std::string exec;
    } cases[] = {
        {"/opt/vennari/vennari", R"(/opt/vennari/vennari %u)"},
        {"/home/a b/vennari", R"("/home/a b/vennari" %u)"},
        {"/x/100%/vennari", R"(/x/100%%/vennari %u)"},
        {"/x/1 00%/vennari", R"("/x/1 00%%/vennari" %u)"},
        {"/x/$HOME`id`/vennari", R"("/x/\\$HOME\\`id\\`/vennari" %u)"},
        {"/x/\"q\"\\/vennari", R"("/x/\\"q\\"\\\\/vennari" %u)"},
    };
    for (const auto& c : cases) {
        const auto entry = desktopEntryFor(c.path);
        EXPECT_EQ(execLine(entry), c.exec) << c.path;
        EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/vennari;\n"), std::string::npos);
    }
    EXPECT_EQ(desktopEntryFor("/x/line\nExec=/bin/evil"), "");
    EXPECT_EQ(desktopEntryFor(""), "");
}

TEST(DesktopEntry, TheDefaultHandlerIsSetInItsGroupAndEverythingElseIsKept) {
    const std::string entry = "x-scheme-handler/vennari=vennari.desktop";
    struct Case {
        std::string before;
        std::string after;
    } cases[] = {
        {"", "[Default Applications]\n" + entry + "\n"},
        {"[Default Applications]\ntext/html=firefox.desktop\n",
         "[Default Applications]\ntext/html=firefox.desktop\n" + entry + "\n"},
        {"[Default Applications]\nx-scheme-handler/vennari=old.desktop\ntext/html=f.desktop\n"
         "[Added Associations]\nimage/png=gimp.desktop\n",
         "[Default Applications]\n" + entry +
             "\ntext/html=f.desktop\n"
             "[Added Associations]\nimage/png=gimp.desktop\n"},
        {"[Added Associations]\nx-scheme-handler/vennari=other.desktop\n",
         "[Added Associations]\nx-scheme-handler/vennari=other.desktop\n\n"
         "[Default Applications]\n" +
             entry + "\n"},
        {"[Default Applications]\n" + entry + "\n", "[Default Applications]\n" + entry + "\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(withDefaultHandler(c.before, "vennari.desktop"), c.after) << c.before;
}

// Registration into private XDG folders, read back by the desktop's tools.
struct Registered : ::testing::Test {
    QTemporaryDir home;
    QString applications() const { return home.filePath("data/applications"); }

    void SetUp() override {
        qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
        // The handler is looked up in the user's folders only.
        qputenv("XDG_DATA_DIRS", home.filePath("none").toUtf8());
        qputenv("XDG_CONFIG_DIRS", home.filePath("none").toUtf8());
    }
    void TearDown() override {
        for (const char* name :
             {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"})
            qunsetenv(name);
    }
};

TEST_F(Registered, TheDesktopEntryPassesTheValidator) {
    ASSERT_TRUE(registerUrlScheme("/opt/Vennari App/vennari"));
    QProcess validate;
    validate.start("desktop-file-validate", {QDir(applications()).filePath("vennari.desktop")});
    ASSERT_TRUE(validate.waitForFinished(10000));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString()
                                      << validate.readAllStandardError().toStdString();
    QFile mimeapps(home.filePath("config/mimeapps.list"));
    ASSERT_TRUE(mimeapps.open(QIODevice::ReadOnly));
    EXPECT_TRUE(mimeapps.readAll().contains("x-scheme-handler/vennari=vennari.desktop"));
}

TEST_F(Registered, XdgOpenStartsTheRegisteredProgramWithTheLink) {
    // The registered "program" writes its arguments to a file.
    const QString handler = home.filePath("bin/handler");
    const QString out = home.filePath("args.txt");
    QDir().mkpath(home.filePath("bin"));
    QFile script(handler);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + out + "'\n").toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(registerUrlScheme(handler.toStdString()));

    QProcess open;
    auto env = QProcessEnvironment::systemEnvironment();
    // No desktop: xdg-open's own lookup of the scheme's handler, which it makes only when a
    // display is named (none is needed to start the handler).
    env.insert("DISPLAY", ":vennari-test");
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.filePath("no-bus"));
    env.remove("WAYLAND_DISPLAY");
    env.remove("XDG_CURRENT_DESKTOP");
    env.remove("DESKTOP_SESSION");
    open.setProcessEnvironment(env);
    open.start("xdg-open", {"vennari://dial?number=%2B44123&contactFullName=A%20B"});
    ASSERT_TRUE(open.waitForFinished(15000));
    EXPECT_EQ(open.exitCode(), 0) << open.readAllStandardError().toStdString();
    ASSERT_TRUE(
        test::waitUntil([&] { return QFileInfo(out).size() > 0; }, std::chrono::seconds(10)));
    QFile args(out);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    EXPECT_EQ(args.readAll().toStdString(),
              "vennari://dial?number=%2B44123&contactFullName=A%20B\n");
}

}  // namespace
}  // namespace vennari::platform
