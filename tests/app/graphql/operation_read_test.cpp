// The operations' reads of a result (list, optional and required record under the root field)
// must agree whether the data came as the answer's bytes, read by simdjson, or as the general
// value of the same text: in the records, in the error, and in the general value a caller asks for.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "app/graphql/answer_document.h"
#include "app/graphql/operation_call.h"

namespace vennari::graphql {
namespace {

std::string outcome(const std::function<std::string()>& read) {
    try {
        return read();
    } catch (const TypeError& e) {
        return std::string("TypeError: ") + e.what();
    } catch (const std::runtime_error& e) {
        return std::string("error: ") + e.what();
    }
}

std::string urls(const std::vector<Image>& images) {
    std::string out = "list:";
    for (const Image& image : images)
        out += " " + image.url + "/" + image.caption.value_or("-");
    return out;
}

// The outcome of each of the three reads of `result` under "image".
std::vector<std::string> reads(const OperationResult& result) {
    return {outcome([&] { return urls(call::readList<Image>(result, "image")); }), outcome([&] {
                const auto image = call::readOptional<Image>(result, "image");
                return image ? "optional: " + image->url : std::string("optional: none");
            }),
            outcome([&] { return "required: " + call::readRequired<Image>(result, "image").url; })};
}

OperationResult fromBytes(const std::string& data) {
    auto document = AnswerDocument::parse(R"({"errors":null,"data":)" + data + "}");
    EXPECT_TRUE(document) << data;
    return OperationResult{ResultData(std::move(document)), nullptr};
}

// The kinds of the two values agree all the way down (a comparison takes 5 and 5u as equal).
bool sameKinds(const Json& a, const Json& b) {
    if (a.type() != b.type() || a.size() != b.size())
        return false;
    if (a.is_object()) {
        for (auto it = a.begin(), other = b.begin(); it != a.end(); ++it, ++other)
            if (it.key() != other.key() || !sameKinds(*it, *other))
                return false;
    } else if (a.is_array()) {
        for (size_t i = 0; i < a.size(); ++i)
            if (!sameKinds(a[i], b[i]))
                return false;
    }
    return true;
}

TEST(OperationReads, BytesAndGeneralValueAgree) {
    const struct {
        const char* name;
        const char* data;
    } cases[] = {
        {"no root field", R"({})"},
        {"a null root field", R"({"image":null})"},
        {"an object", R"({"image":{"url":"a","caption":"c"}})"},
        {"a repeated root field: the last counts", R"({"image":{"url":"a"},"image":{"url":"b"}})"},
        {"a list", R"({"image":[{"url":"a"},{"url":"b","caption":"c"}]})"},
        {"a list with a null item", R"({"image":[{"url":"a"},null]})"},
        {"a list of strings", R"({"image":["a"]})"},
        {"a string", R"({"image":"a"})"},
        {"an item that does not decode", R"({"image":[{"caption":"c"}]})"},
        {"an object that does not decode", R"({"image":{"url":5}})"},
        {"data that is not an object", R"([{"image":{"url":"a"}}])"},
        {"numbers of every kind beside the record",
         R"({"image":{"url":"a"},"n":[5,-5,0,5.0,1e3,18446744073709551615,{"k":1,"k":-2}]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const OperationResult bytes = fromBytes(c.data);
        const OperationResult value{Json::parse(c.data), nullptr};
        EXPECT_EQ(reads(bytes), reads(value));
        ASSERT_TRUE(bytes.data);
        EXPECT_EQ(*bytes.data, *value.data);
        EXPECT_EQ(bytes.data->dump(), value.data->dump());
        EXPECT_TRUE(sameKinds(*bytes.data, *value.data));
    }
}

TEST(OperationReads, TheResultsExceptionComesFirst) {
    OperationResult result = fromBytes(R"({"image":{"url":"a"}})");
    result.exception = std::make_exception_ptr(std::runtime_error("refused"));
    for (const std::string& read : reads(result))
        EXPECT_EQ(read, "error: refused");
}

}  // namespace
}  // namespace vennari::graphql
