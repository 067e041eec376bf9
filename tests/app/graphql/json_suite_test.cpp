#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/graphql/decode.h"
#include "app/graphql/generated/schema_types.h"
#include "app/graphql/json.h"

namespace vennari::graphql {
namespace {

namespace fs = std::filesystem;

fs::path suiteDir() {
    const char* source = std::getenv("VENNARI_SOURCE_DIR");
    return fs::path(source ? source : ".") / "tests/app/graphql/data/JSONTestSuite/test_parsing";
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool simdAccepts(const std::string& bytes) {
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    return parser.parse(bytes.data(), bytes.size(), true).get(root) == simdjson::SUCCESS;
}

template <class T>
void decodeOrError(const std::string& bytes) {
    try {
        (void)decodeRecord<T>(bytes);
    } catch (const TypeError&) {
    } catch (const FormatError&) {
    }
}

bool nlohmannAccepts(const std::string& bytes) {
    return parseJson(bytes).has_value();
}

// Every y_ file is accepted and every n_ file rejected, by the reading the decoders use and by the
// general value; i_ files may go either way. Decoding each accepted document as a record must end
// in a record or a decoding error, never anything else.
TEST(JsonTestSuite, DecoderReadingAndGeneralValue) {
    int files = 0;
    for (const auto& entry : fs::directory_iterator(suiteDir())) {
        const std::string name = entry.path().filename().string();
        const std::string bytes = readFile(entry.path());
        ++files;
        SCOPED_TRACE(name);
        const bool simd = simdAccepts(bytes);
        const bool general = nlohmannAccepts(bytes);
        if (name.rfind("y_", 0) == 0) {
            EXPECT_TRUE(simd);
            EXPECT_TRUE(general);
        } else if (name.rfind("n_", 0) == 0) {
            EXPECT_FALSE(simd);
            EXPECT_FALSE(general);
        }
        decodeOrError<Credentials>(bytes);
        decodeOrError<LiveCallResult>(bytes);
        decodeOrError<User>(bytes);
        decodeOrError<CallLogsListResult>(bytes);
    }
    EXPECT_GT(files, 300);
}

}  // namespace
}  // namespace vennari::graphql
