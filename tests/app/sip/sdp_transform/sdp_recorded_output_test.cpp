// Parse and write must give, for every input, exactly what they gave when the recording was
// made: the parsed map (kinds, key order and all), the console lines, the written text, the
// text written for maps changed by hand the way callers change them, and a second round trip.
// The corpus is every SDP sample of the tests, the benchmarks' offers and the fuzz corpora, so
// a rework of the parser or the writer that changes any output shows here.
//
// One digest per input is recorded (the records themselves would be megabytes). To see what
// changed, run with VENNARI_SDP_DUMP=<folder> before and after the change and diff the folders.
// VENNARI_SDP_RECORD=1 rewrites the recording from the current code: only for a change of
// output that is meant.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/sip/sdp_transform/parser.h"
#include "app/sip/sdp_transform/writer.h"
#include "tests/app/sip/sdp_transform/sdp_test_support.h"

namespace vennari::sdp_transform {
namespace {

namespace fs = std::filesystem;

fs::path sourceDir() {
    const char* source = std::getenv("VENNARI_SOURCE_DIR");
    return fs::path(source ? source : ".");
}

const char* const kRecording = "tests/app/sip/sdp_transform/data/recorded-outputs.txt";

// Every input file, relative to the source tree, sorted.
std::vector<std::string> corpus() {
    std::vector<std::string> out;
    for (const char* folder : {"tests/app/sip/sdp_transform/data", "bench/sdp/data",
                               "fuzz/corpus/sdp_parser_fuzzer", "fuzz/corpus/sdp_wire_fuzzer"}) {
        for (const auto& e : fs::recursive_directory_iterator(sourceDir() / folder)) {
            const std::string name = e.path().filename().string();
            if (!e.is_regular_file() || name == "README.md" || name == "recorded-outputs.txt")
                continue;
            out.push_back(fs::relative(e.path(), sourceDir()).generic_string());
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The changes callers make to parsed maps, applied to every map of the tree.
enum class Change { ReverseMembers, NullEverySecond, DropFirst, IntegersAsText };

void change(Value& v, Change how) {
    if (v.isList()) {
        for (Value& item : v.items())
            change(item, how);
        return;
    }
    if (!v.isMap())
        return;
    Map& members = v.members();
    for (Member& m : members)
        change(m.second, how);
    switch (how) {
        case Change::ReverseMembers:
            std::reverse(members.begin(), members.end());
            break;
        case Change::NullEverySecond:
            for (std::size_t i = 1; i < members.size(); i += 2)
                if (members[i].first.view() != "media")
                    members[i].second = Value();
            break;
        case Change::DropFirst:
            if (!members.empty())
                members.erase(members.begin());
            break;
        case Change::IntegersAsText:
            for (Member& m : members)
                if (m.second.isInteger())
                    m.second = Value(m.second.toText());
            break;
    }
}

// The map with every kind, key and byte shown (JSON would refuse bytes that are not UTF-8).
void show(std::ostringstream& out, const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Null:
            out << "null";
            return;
        case Value::Kind::Integer:
            out << 'i' << v.integer();
            return;
        case Value::Kind::Text:
            out << 't' << v.text().size() << ':' << v.text();
            return;
        case Value::Kind::List:
            out << '[';
            for (const Value& item : v.items()) {
                show(out, item);
                out << ',';
            }
            out << ']';
            return;
        case Value::Kind::Map:
            out << '{';
            for (const Member& m : v.members()) {
                out << m.first.view().size() << ':' << m.first.view() << '=';
                show(out, m.second);
                out << ',';
            }
            out << '}';
            return;
    }
}

std::string writeOrError(Value& map) {
    try {
        return write(map);
    } catch (const std::invalid_argument& e) {
        return std::string("threw: ") + e.what();
    }
}

// Everything parse and write give for one input, as text.
std::string record(const std::string& text) {
    std::string console;
    const ConsoleSink sink = [&](std::string_view line) {
        console.append(line);
        console += '\n';
    };
    std::ostringstream out;
    const Value parsed = parse(text, sink);
    out << "console:\n" << console << "parsed:\n";
    show(out, parsed);
    Value written = parsed;
    const std::string first = writeOrError(written);
    out << "\nwritten:\n" << first << "\nwith defaults:\n";
    show(out, written);
    for (Change how : {Change::ReverseMembers, Change::NullEverySecond, Change::DropFirst,
                       Change::IntegersAsText}) {
        Value changed = parsed;
        change(changed, how);
        out << "\nchanged " << static_cast<int>(how) << ":\n" << writeOrError(changed) << "\n";
    }
    Value again = parse(first, silentConsole());
    out << "again:\n";
    show(out, again);
    out << "\n" << writeOrError(again) << "\n";
    return out.str();
}

std::string digest(const std::string& text) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : text)
        h = (h ^ c) * 1099511628211ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return hex;
}

std::map<std::string, std::string> readRecording() {
    std::map<std::string, std::string> out;
    std::ifstream in(sourceDir() / kRecording);
    std::string hash, name;
    while (in >> hash >> name)
        out[name] = hash;
    return out;
}

TEST(SdpRecordedOutput, EveryInputGivesTheRecordedOutput) {
    const std::vector<std::string> inputs = corpus();
    ASSERT_GT(inputs.size(), 100u) << "corpus not found under " << sourceDir();
    const char* dump = std::getenv("VENNARI_SDP_DUMP");
    const bool rerecord = std::getenv("VENNARI_SDP_RECORD") != nullptr;
    std::map<std::string, std::string> current;
    for (const std::string& name : inputs) {
        const std::string r = record(test::readFile(sourceDir() / name));
        current[name] = digest(r);
        if (dump != nullptr) {
            fs::path path = fs::path(dump) / name;
            fs::create_directories(path.parent_path());
            std::ofstream(path.string() + ".txt", std::ios::binary) << r;
        }
    }
    if (rerecord) {
        std::ofstream out(sourceDir() / kRecording);
        for (const auto& [name, hash] : current)
            out << hash << ' ' << name << '\n';
        GTEST_SKIP() << "recorded " << current.size() << " inputs";
    }
    const std::map<std::string, std::string> recorded = readRecording();
    std::size_t differ = 0;
    for (const auto& [name, hash] : current) {
        const auto it = recorded.find(name);
        if (it == recorded.end()) {
            ADD_FAILURE() << name << ": not recorded (a new input: record it from the code "
                          << "before the change)";
            continue;
        }
        if (it->second != hash && ++differ <= 20)
            ADD_FAILURE() << name << ": output differs from the recording";
    }
    EXPECT_EQ(differ, 0u) << "inputs whose output changed";
    for (const auto& [name, hash] : recorded)
        EXPECT_TRUE(current.count(name)) << name << ": recorded but no longer in the corpus";
}

}  // namespace
}  // namespace vennari::sdp_transform
