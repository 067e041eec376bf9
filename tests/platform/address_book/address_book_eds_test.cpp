// The Linux address book against a real Evolution Data Server on a private session bus
// (scripts/world/addressbook) filled with generated contacts: every contact comes back with its
// names, labelled phones, e-mail, postal address and organisation, in display-name order; a
// finished read keeps nothing; and an address book that goes before its read ends never answers.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <gio/gio.h>

#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <optional>

#include "platform/address_book/address_book.h"
#include "tests/support/qt_wait.h"

// The cancellables the address book makes (this executable's definition wins over GLib's for
// the code linked into it, not for GLib's own), counted while they live.
namespace {
int liveCancellables = 0;
}  // namespace

extern "C" GCancellable* g_cancellable_new(void) {
    using Make = GCancellable* (*)();
    static const auto real = reinterpret_cast<Make>(dlsym(RTLD_NEXT, "g_cancellable_new"));
    GCancellable* made = real();
    ++liveCancellables;
    g_object_weak_ref(
        G_OBJECT(made), [](gpointer, GObject*) { --liveCancellables; }, nullptr);
    return made;
}

namespace vennari::platform {
namespace {

class AddressBookEds : public ::testing::Test {
protected:
    void SetUp() override {
        QProcess start;
        start.start(script(), {"start", dir.path(), "40"});
        ASSERT_TRUE(start.waitForFinished(120000)) << "the address book did not start in time";
        ASSERT_EQ(start.exitCode(), 0) << start.readAllStandardError().toStdString();
        for (const QByteArray& line : start.readAllStandardOutput().split('\n'))
            if (line.startsWith("DBUS_SESSION_BUS_ADDRESS="))
                // Before the first use of the session bus in this process, which keeps it.
                qputenv("DBUS_SESSION_BUS_ADDRESS", line.mid(line.indexOf('=') + 1));
    }
    void TearDown() override {
        // GLib ends a process whose session bus closes; this one outlives its private bus.
        if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
            g_dbus_connection_set_exit_on_close(bus, FALSE);
            g_object_unref(bus);
        }
        QProcess::execute(script(), {"stop", dir.path()});
    }
    static QString script() {
        return qEnvironmentVariable("VENNARI_SOURCE_DIR") + "/scripts/world/addressbook";
    }
    QTemporaryDir dir;
};

TEST_F(AddressBookEds, ReadsEveryContactWithItsDetailsInDisplayNameOrder) {
    auto book = createAddressBook();
    std::optional<AddressBookRead> read;
    book->readAll([&](AddressBookRead r) { read = std::move(r); });
    ASSERT_TRUE(test::waitUntil([&] { return read.has_value(); }, std::chrono::seconds(60)));
    ASSERT_EQ(read->error, "");
    ASSERT_EQ(read->contacts.size(), 40u);
    EXPECT_TRUE(std::is_sorted(read->contacts.begin(), read->contacts.end(),
                               [](const AddressBookContact& a, const AddressBookContact& b) {
                                   auto lower = [](std::string s) {
                                       for (char& c : s)
                                           c = char(std::tolower(static_cast<unsigned char>(c)));
                                       return s;
                                   };
                                   return lower(a.displayName) < lower(b.displayName);
                               }));
    const auto find = [&](const char* id) {
        const auto found = std::find_if(read->contacts.begin(), read->contacts.end(),
                                        [&](const AddressBookContact& c) { return c.id == id; });
        return found == read->contacts.end() ? AddressBookContact{} : *found;
    };
    const auto uk = find("fixed-uk");
    EXPECT_EQ(uk.displayName, "Alma Britton");
    EXPECT_EQ(uk.firstName, "Alma");
    EXPECT_EQ(uk.lastName, "Britton");
    EXPECT_EQ(uk.phones, (std::vector<AddressBookPhone>{{"+44 20 7946 0018", "main"},
                                                        {"+1 (512) 555-0101", "mobile"}}));
    EXPECT_EQ(find("fixed-work").phones,
              (std::vector<AddressBookPhone>{{"+1 (512) 555-0100", "work"}}));
    EXPECT_TRUE(find("fixed-nophone").phones.empty());
    EXPECT_EQ(find("fixed-nophone").emails, std::vector<std::string>{"aaron@example.test"});
    const auto company = find("fixed-company");
    EXPECT_EQ(company.firstName, "");
    EXPECT_EQ(company.organizations,
              (std::vector<AddressBookOrganization>{{"Acme Supplies", "Stores"}}));
    // Generated contact 1 (the fifth) has a home address.
    const auto withAddress = find("gen-0001");
    ASSERT_EQ(withAddress.addresses.size(), 1u);
    EXPECT_EQ(withAddress.addresses[0], (AddressBookPostal{"home", "2 Harbour Road, Austin, 78701",
                                                           "2 Harbour Road", "Austin", "78701"}));

    // A finished read lets go of what it held while the book stays: reading again and again
    // leaves no cancellable of the book's alive.
    const int before = liveCancellables;
    for (int i = 0; i < 3; ++i) {
        std::optional<AddressBookRead> again;
        book->readAll([&](AddressBookRead r) { again = std::move(r); });
        if (i == 0) {
            EXPECT_EQ(liveCancellables, before + 1) << "the read in flight holds one";
        }
        ASSERT_TRUE(test::waitUntil([&] { return again.has_value(); }, std::chrono::seconds(60)));
        EXPECT_EQ(again->contacts.size(), 40u);
    }
    // GLib's finished tasks let go of theirs from the loop.
    EXPECT_TRUE(
        test::waitUntil([&] { return liveCancellables == before; }, std::chrono::seconds(5)))
        << liveCancellables - before << " left alive";

    // A read whose address book goes first never answers.
    bool answered = false;
    auto gone = createAddressBook();
    gone->readAll([&](AddressBookRead) { answered = true; });
    EXPECT_GT(liveCancellables, before) << "the read in flight holds one";
    gone.reset();
    // The cancelled steps come back with their error and are dropped: their tasks let go.
    EXPECT_TRUE(
        test::waitUntil([&] { return liveCancellables == before; }, std::chrono::seconds(5)))
        << liveCancellables - before << " left alive";
    test::drainLoop();
    EXPECT_FALSE(answered);
}

}  // namespace
}  // namespace vennari::platform
