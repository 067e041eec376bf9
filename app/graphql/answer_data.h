// The data of one answer as the generated operations receive it: either a general value, or the
// answer's bytes as simdjson read them (answer_document.h), from which the typed decoders read
// straight away. The general value of bytes is built only when a caller asks for it (a caller that
// takes raw JSON, a test), then kept. Reads like std::optional<Json>. UI event loop only: the
// general value is built on first read, even through a const reference.
#pragma once

#include <memory>
#include <optional>

#include "app/graphql/json.h"

namespace vennari::graphql {

class AnswerDocument;

class ResultData {
public:
    ResultData() = default;
    ResultData(std::nullopt_t) {}
    ResultData(Json value) : _value(std::move(value)) {}
    ResultData(std::optional<Json> value) : _value(std::move(value)) {}
    // The data member of `document`, which must hold one that is not null.
    explicit ResultData(std::shared_ptr<const AnswerDocument> document)
        : _document(std::move(document)) {}

    bool has_value() const { return _document || _value; }
    explicit operator bool() const { return has_value(); }
    // Throws std::bad_optional_access when there is no data.
    const Json& value() const;
    const Json& operator*() const { return value(); }
    const Json* operator->() const { return &value(); }

    // The bytes' document, when the data came from them; read by the typed decoders.
    const AnswerDocument* document() const { return _document.get(); }

private:
    std::shared_ptr<const AnswerDocument> _document;
    mutable std::optional<Json> _value;
};

}  // namespace vennari::graphql
