// Both preference stores over real files in a scratch folder: what survives a reopen, what the
// encrypted file gives away, and what a failed or refused write leaves behind.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#endif
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "platform/preferences/preference_store.h"

namespace vennari::platform {
namespace {

namespace fs = std::filesystem;
using channels::EncodableList;

const std::string kKey = "0123456789abcdef";

enum class Kind { plain, encrypted };

std::unique_ptr<PreferenceStore> open(Kind kind, const std::string& path,
                                      const std::string& key = kKey,
                                      UnreadableFile onUnreadable = UnreadableFile::fail) {
    return kind == Kind::plain ? openPlainPreferences(path, onUnreadable)
                               : openEncryptedPreferences(path, key, onUnreadable);
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PreferenceStoreTest : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        std::random_device random;
        folder = fs::temp_directory_path() / ("vennari-prefs-" + std::to_string(random()));
        fs::create_directories(folder);
        path = (folder / "store").string();
    }
    void TearDown() override { fs::remove_all(folder); }

    std::vector<std::string> folderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        return names;
    }

    fs::path folder;
    std::string path;
};

TEST_P(PreferenceStoreTest, EveryValueKindSurvivesAReopen) {
    const std::vector<std::pair<std::string, PreferenceValue>> cases = {
        {"text", PreferenceValue("sip:1001@example.test")},
        {"empty text", PreferenceValue("")},
        {"flag", PreferenceValue(true)},
        {"small number", PreferenceValue(int32_t(-7))},
        {"large number", PreferenceValue(int64_t(1) << 40)},
        {"fraction", PreferenceValue(0.25)},
        {"texts", stringList({"wss://a.example:19306/ws", "wss://b.example:19306/ws"})},
        {"no texts", stringList({})},
        {"ünïcödé key", PreferenceValue("välue")},
    };
    {
        auto store = open(GetParam(), path);
        for (const auto& [key, value] : cases)
            store->set(key, value);
        store->set("text", PreferenceValue("overwritten"));
        store->remove("flag");
        store->remove("never there");
    }
    auto reopened = open(GetParam(), path);
    for (const auto& [key, value] : cases) {
        SCOPED_TRACE(key);
        if (key == "flag") {
            EXPECT_FALSE(reopened->get(key));
        } else if (key == "text") {
            EXPECT_EQ(getString(*reopened, key), "overwritten");
        } else {
            ASSERT_TRUE(reopened->get(key));
            EXPECT_EQ(*reopened->get(key), value);
        }
    }
    EXPECT_EQ(getStringList(*reopened, "texts"),
              (std::vector<std::string>{"wss://a.example:19306/ws", "wss://b.example:19306/ws"}));
    EXPECT_EQ(reopened->keys().size(), cases.size() - 1);
    // Only the store's own file: no temporary file is left beside it.
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"store"});
}

TEST_P(PreferenceStoreTest, TypedReadsRefuseAnotherKind) {
    auto store = open(GetParam(), path);
    store->set("flag", PreferenceValue(true));
    store->set("mixed", PreferenceValue(EncodableList{PreferenceValue("a"), PreferenceValue(1)}));
    EXPECT_THROW(getString(*store, "flag"), PreferenceError);
    EXPECT_THROW(getStringList(*store, "flag"), PreferenceError);
    EXPECT_THROW(getStringList(*store, "mixed"), PreferenceError);
    EXPECT_EQ(getString(*store, "absent"), std::nullopt);
    EXPECT_EQ(getStringList(*store, "absent"), std::nullopt);
    EXPECT_THROW(store->set("null", PreferenceValue()), PreferenceError);
}

TEST_P(PreferenceStoreTest, AFailedWriteChangesNeitherMemoryNorFile) {
    auto store = open(GetParam(), path);
    store->set("kept", PreferenceValue("before"));
    const std::string before = fileText(path);
    // The folder disappears under the store: the temporary file cannot be made.
    fs::remove_all(folder);
    EXPECT_THROW(store->set("kept", PreferenceValue("after")), PreferenceError);
    EXPECT_THROW(store->remove("kept"), PreferenceError);
    EXPECT_EQ(getString(*store, "kept"), "before");
    fs::create_directories(folder);
    std::ofstream(path, std::ios::binary) << before;
    EXPECT_EQ(getString(*open(GetParam(), path), "kept"), "before");
}

TEST_P(PreferenceStoreTest, AnUnreadableFileFailsOrStartsEmptyAsAsked) {
    const std::vector<std::pair<std::string, std::string>> damages = {
        {"empty file", ""},
        {"foreign content", "{\"backup_username\":\"1001\"}"},
        {"cut short", "VNEP\x01short"},
    };
    for (const auto& [name, content] : damages) {
        SCOPED_TRACE(name);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
        EXPECT_THROW(open(GetParam(), path), PreferenceError);
        auto store = open(GetParam(), path, kKey, UnreadableFile::startEmpty);
        EXPECT_TRUE(store->keys().empty());
        store->set("fresh", PreferenceValue("value"));
        EXPECT_EQ(getString(*open(GetParam(), path), "fresh"), "value");
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, PreferenceStoreTest,
                         ::testing::Values(Kind::plain, Kind::encrypted), [](const auto& info) {
                             return info.param == Kind::plain ? "Plain" : "Encrypted";
                         });

using EncryptedPreferenceStoreTest = PreferenceStoreTest;

TEST_F(EncryptedPreferenceStoreTest, TheFileShowsNoKeyNameOrValue) {
    {
        auto store = openEncryptedPreferences(path, kKey);
        store->set("backup_password", PreferenceValue("hunter2-secret"));
        store->set("backup_urls", stringList({"wss://edge.example.test/ws"}));
    }
    const std::string file = fileText(path);
    for (const char* needle : {"backup_password", "hunter2", "edge.example", kKey.c_str()})
        EXPECT_EQ(file.find(needle), std::string::npos) << needle;
    // The plain store writes the same entries readably: the difference is the cipher.
    auto plain = openPlainPreferences((folder / "plain").string());
    plain->set("backup_password", PreferenceValue("hunter2-secret"));
    EXPECT_NE(fileText((folder / "plain").string()).find("hunter2-secret"), std::string::npos);
}

TEST_F(EncryptedPreferenceStoreTest, OnlyTheRightKeyAndUntouchedBytesOpenTheFile) {
    openEncryptedPreferences(path, kKey)->set("entry", PreferenceValue("value"));
    EXPECT_THROW(openEncryptedPreferences(path, "fedcba9876543210"), PreferenceError);
    EXPECT_THROW(openPlainPreferences(path), PreferenceError);

    std::string bytes = fileText(path);
    for (size_t at : {size_t(0), size_t(7), bytes.size() / 2, bytes.size() - 1}) {
        SCOPED_TRACE(at);
        std::string altered = bytes;
        altered[at] = char(altered[at] ^ 0x01);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << altered;
        EXPECT_THROW(openEncryptedPreferences(path, kKey), PreferenceError);
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_EQ(getString(*openEncryptedPreferences(path, kKey), "entry"), "value");

    // Two writes of the same content never give the same bytes: each seal has a fresh nonce.
    openEncryptedPreferences(path, kKey)->set("entry", PreferenceValue("value2"));
    const std::string first = fileText(path);
    openEncryptedPreferences(path, kKey)->set("entry", PreferenceValue("value2"));
    EXPECT_EQ(fileText(path).size(), first.size());
    EXPECT_NE(fileText(path), first);
}

TEST_F(EncryptedPreferenceStoreTest, RefusesAKeyThatIsNotSixteenBytes) {
    for (const std::string& key : {std::string(), std::string(15, 'k'), std::string(32, 'k')})
        EXPECT_THROW(openEncryptedPreferences(path, key), std::invalid_argument) << key.size();
}

#ifndef _WIN32
using AppPreferencesTest = PreferenceStoreTest;

TEST_F(AppPreferencesTest, LiveInTheApplicationDataFolder) {
    const char* saved = std::getenv("XDG_DATA_HOME");
    const std::string savedValue = saved ? saved : "";
    ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
    openAppPreferences()->set("iceRestart", PreferenceValue(true));
    EXPECT_EQ(openAppPreferences()->get("iceRestart"), PreferenceValue(true));
    EXPECT_TRUE(fs::exists(folder / "Vennari" / "preferences.bin"));
    if (saved) {
        ::setenv("XDG_DATA_HOME", savedValue.c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
}
#endif

#ifndef _WIN32
// A write the disk has no room for, on a real full filesystem (a filled tmpfs in a user
// namespace of its own; the case runs this binary again inside it, and is skipped where user
// namespaces are not allowed): the error says the disk is full, and the old value stays.
TEST(PreferenceStoreFullDisk, AWriteTheDiskHasNoRoomForSaysSoAndKeepsTheOldValue) {
    const char* inside = std::getenv("VENNARI_FULL_FILESYSTEM");
    if (!inside) {
        std::random_device random;
        const fs::path scratch =
            fs::temp_directory_path() / ("vennari-prefs-full-" + std::to_string(random()));
        fs::create_directories(scratch / "mount");
        const std::string command =
            "unshare -rm sh -c 'mount -t tmpfs -o size=1m tmpfs \"$0\" || exit 77; "
            "VENNARI_FULL_FILESYSTEM=\"$0\" exec \"$1\" "
            "--gtest_filter=PreferenceStoreFullDisk.*' \"" +
            (scratch / "mount").string() + "\" \"" + fs::read_symlink("/proc/self/exe").string() +
            "\" > \"" + (scratch / "output").string() + "\" 2>&1";
        const int status = std::system(command.c_str());
        const std::string output = fileText((scratch / "output").string());
        fs::remove_all(scratch);
        if (output.find("[  PASSED  ]") == std::string::npos &&
            output.find("[  FAILED  ]") == std::string::npos)
            GTEST_SKIP() << "no user namespace with a tmpfs here: " << output;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
        return;
    }
    for (Kind kind : {Kind::plain, Kind::encrypted}) {
        const std::string path = std::string(inside) + "/prefs-" +
                                 (kind == Kind::plain ? "plain" : "encrypted") + ".bin";
        auto store = open(kind, path);
        store->set("kept", PreferenceValue("before"));
        const std::string filler = std::string(inside) + "/fill";
        {
            std::ofstream fill(filler, std::ios::binary);
            const std::string block(4096, 'x');
            while (fill.write(block.data(), static_cast<std::streamsize>(block.size())) &&
                   fill.flush()) {
            }
        }
        try {
            store->set("kept", PreferenceValue(std::string(8192, 'y')));
            ADD_FAILURE() << "a write on a full disk succeeded";
        } catch (const PreferenceError& error) {
            EXPECT_TRUE(error.diskFull()) << error.what();
            EXPECT_NE(std::string(error.what()).find("No space left on device"), std::string::npos)
                << error.what();
        }
        EXPECT_EQ(getString(*store, "kept"), "before");
        fs::remove(filler);
        EXPECT_EQ(getString(*open(kind, path), "kept"), "before");
    }
}
#endif

}  // namespace
}  // namespace vennari::platform
