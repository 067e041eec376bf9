// Every record type of every store file, as it is stored: property names in order, kinds,
// optionality, lists, keys, links and what a default-constructed record stores. The expected text
// (record_tables.txt) was taken from the hand-written tables; a change to it changes the files
// users have, so it is made here on purpose or not at all: run the test with
// VENNARI_WRITE_STORE_FIXTURES=<folder> to get today's text there, and review the difference.
#include <gtest/gtest.h>

#include <QFile>
#include <string>

#include "tests/app/app_storage/store_files.h"

namespace vennari {
namespace {

std::string kindName(storage::Kind kind) {
    switch (kind) {
        case storage::Kind::text:
            return "text";
        case storage::Kind::integer:
            return "integer";
        case storage::Kind::floating:
            return "floating";
        case storage::Kind::boolean:
            return "boolean";
        case storage::Kind::timestamp:
            return "timestamp";
        case storage::Kind::link:
            return "link";
    }
    return "?";
}

std::string keyName(storage::Key key) {
    switch (key) {
        case storage::Key::none:
            return "";
        case storage::Key::primary:
            return " primary";
        case storage::Key::indexed:
            return " indexed";
        case storage::Key::fullText:
            return " fullText";
    }
    return " ?";
}

std::string describe() {
    std::string out;
    for (const auto& file : test::storeFiles()) {
        out += file.name + " version " + std::to_string(file.version) + "\n";
        for (const auto& kind : file.kinds) {
            out += "  " + kind.type->name + "\n";
            const auto defaults = kind.defaults();
            for (size_t i = 0; i < kind.type->properties.size(); ++i) {
                const auto& p = kind.type->properties[i];
                out += "    " + p.name + " " + kindName(p.kind) + (p.optional ? "?" : "") +
                       (p.list ? " list" : "") + keyName(p.key) +
                       (p.target ? " -> " + p.target->name : "") + " = " + defaults.at(i) + "\n";
            }
        }
    }
    return out;
}

TEST(RecordTables, EveryStoredTypeKeepsItsNamesKindsKeysAndDefaults) {
    const QString path = qEnvironmentVariable("VENNARI_SOURCE_DIR") +
                         "/tests/app/app_storage/fixtures/record_tables.txt";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const std::string expected = file.readAll().toStdString();
    const std::string actual = describe();
    EXPECT_EQ(actual, expected);
    // A deliberate change (a new field) writes the text anew for review, beside the fixtures.
    const QString out = qEnvironmentVariable("VENNARI_WRITE_STORE_FIXTURES");
    if (!out.isEmpty()) {
        QFile written(out + "/record_tables.txt");
        ASSERT_TRUE(written.open(QIODevice::WriteOnly | QIODevice::Truncate));
        written.write(QByteArray::fromStdString(actual));
    }
}

}  // namespace
}  // namespace vennari
