#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/graphql/generated/schema_catalogue.h"
#include "app/graphql/generated/schema_operations.h"
#include "app/graphql/selection.h"

namespace vennari::graphql {
namespace {

namespace fs = std::filesystem;

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Runs graphql-js (Debian's node-graphql) and gives its exit status and output.
int runValidator(const std::string& arguments, std::string& output) {
    const std::string command = "NODE_PATH=/usr/share/nodejs node '" + env("VENNARI_SOURCE_DIR") +
                                "/tools/graphql_codegen/validate.js' " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The schema file is valid GraphQL, and every document that the operation table gives (with a
// selection of __typename, which every type has) is valid against it: the same engine as the
// service's checks what the client sends.
TEST(SchemaValidation, SchemaAndEveryOperationDocumentPassGraphqlJs) {
    const fs::path dir = fs::path(env("VENNARI_BINARY_DIR")) / "tests/graphql";
    fs::create_directories(dir);
    Json documents = Json::array();
    for (const auto& op : operations::all)
        documents.push_back(
            documentText(operations::head(op), renderSelection(Json{{"__typename", true}})));
    const fs::path docs = dir / "documents.json";
    std::ofstream(docs) << documents.dump(2);
    std::string output;
    const int status = runValidator(
        "'" + env("VENNARI_SOURCE_DIR") + "/app/graphql/schema.graphql' '" + docs.string() + "'",
        output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("valid"), std::string::npos) << output;
}

// Every document that the operation methods send, as they build it (predefined entries, selections
// fixed in operations, the __typename step, a subscription's declarations), is valid against the
// schema. Where the caller supplies the selection, __typename stands in for it.
TEST(SchemaValidation, EveryCatalogueDocumentPassesGraphqlJs) {
    const fs::path dir = fs::path(env("VENNARI_BINARY_DIR")) / "tests/graphql";
    fs::create_directories(dir);
    Json documents = Json::array();
    for (const auto& document : catalogue::documents(Json{{"__typename", true}}))
        documents.push_back(document.text);
    EXPECT_EQ(documents.size(), std::size(operations::all));
    const fs::path docs = dir / "catalogue-documents.json";
    std::ofstream(docs) << documents.dump(2);
    std::string output;
    const int status = runValidator(
        "'" + env("VENNARI_SOURCE_DIR") + "/app/graphql/schema.graphql' '" + docs.string() + "'",
        output);
    EXPECT_EQ(status, 0) << output;
}

// The validator itself catches what it must: a type that does not exist and a bad document.
TEST(SchemaValidation, ValidatorRejectsBrokenSchemasAndDocuments) {
    const fs::path dir = fs::path(env("VENNARI_BINARY_DIR")) / "tests/graphql";
    fs::create_directories(dir);
    const fs::path schema = dir / "broken.graphql";
    std::ofstream(schema) << "type Query { a: Missing }\n";
    std::string output;
    EXPECT_EQ(runValidator("'" + schema.string() + "'", output), 1) << output;

    std::ofstream(schema) << "type Query { a(id: ID!): String }\n";
    const fs::path docs = dir / "broken.json";
    std::ofstream(docs) << Json::array({"query a($id: ID) { a(id: $id) }"}).dump();
    output.clear();
    EXPECT_EQ(runValidator("'" + schema.string() + "' '" + docs.string() + "'", output), 1)
        << output;
}

}  // namespace
}  // namespace vennari::graphql
