// What every generated operation method of Query, Mutation and Subscription does between its
// arguments and the client: the document (head, selection, closing text, then the __typename
// step), the normalised variables, the options (the caller's copied with the new document and
// variables, or new ones holding only those two), and the decoding of the answer under the
// operation's root field. The methods keep nothing; each call builds all of it anew. UI event
// loop only.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotask.h>

#include "app/graphql/decode_error.h"
#include "app/graphql/generated/schema_operations.h"
#include "app/graphql/graphql_client.h"
#include "app/graphql/json.h"
#include "app/graphql/variables.h"

namespace simdjson::dom {
class element;
}

namespace vennari::graphql {

// One event of a subscription's stream: a decoded value, none (the root field was null), or the
// error that this one result carried or raised while decoding; the stream goes on after it.
template <class T>
struct SubscriptionEvent {
    std::optional<T> value;
    std::exception_ptr error;
};

namespace call {

// Where an operation's selection comes from: a map rendered like a caller's, or a predefined
// table's entry, rendered flat.
struct SelectionRef {
    const Json& map;
    bool predefined = false;
};

// Head, selection text and closing text of a query or mutation, through the __typename step.
GraphQLDocument document(const operations::Operation& op, SelectionRef selection);
// A subscription's document declares and passes only the variables present in `variables`,
// in the operation's fixed order.
GraphQLDocument subscriptionDocument(const operations::Operation& op, const Json& selection,
                                     const Json& variables);

template <class Options>
Options options(GraphQLDocument document, const Json& variables, std::optional<Options> caller) {
    Json sent = normaliseVariables(variables);
    if (caller)
        return caller->copyWith(std::move(document), std::move(sent));
    return Options({.document = std::move(document), .variables = std::move(sent)});
}

// The value under `root` in the result's data, or nullptr when there is none (null counts as
// none). Rethrows the result's exception first, even when data is present too.
const Json* rootValue(const OperationResult& result, std::string_view root);

[[noreturn]] void notAnObject(std::string_view root);

// The same reads where the data came as the answer's bytes (result.data.document()), out of line
// so that simdjson stays out of this header. Each rethrows the result's exception first. The list
// reader passes its item count to `reserve`, then each item, checked to be an object, to `read`;
// nothing when the value is none. The object reader returns false when the value is none.
using ElementReader = std::function<void(const simdjson::dom::element&)>;
// The record's reader of bytes, named by its signature: overload resolution against the general
// value's reader would have to look into simdjson's element, which is not complete here.
template <class T>
T fromElement(const simdjson::dom::element& value) {
    return static_cast<T (*)(const simdjson::dom::element&)>(&T::fromJson)(value);
}
// Converts to the record read from an element, so that emplace_back() and emplace() build the
// record in its place: a record moved into a list costs as much as one read again, member by
// member.
template <class T>
struct FromElement {
    const simdjson::dom::element& value;
    operator T() const { return fromElement<T>(value); }
};

void readListFromBytes(const OperationResult& result, std::string_view root,
                       const std::function<void(std::size_t)>& reserve, const ElementReader& read);
bool readObjectFromBytes(const OperationResult& result, std::string_view root,
                         const ElementReader& read);

template <class T>
std::vector<T> readList(const OperationResult& result, std::string_view root) {
    std::vector<T> out;
    if (result.data.document()) {
        readListFromBytes(
            result, root, [&out](std::size_t n) { out.reserve(n); },
            [&out](const simdjson::dom::element& item) { out.emplace_back(FromElement<T>{item}); });
        return out;
    }
    const Json* value = rootValue(result, root);
    if (!value)
        return out;
    if (!value->is_array())
        throw TypeError(std::string(root) + ": expected a list");
    out.reserve(value->size());
    for (const Json& item : *value) {
        if (!item.is_object())
            notAnObject(root);
        out.push_back(T::fromJson(item));
    }
    return out;
}

template <class T>
std::optional<T> readOptional(const OperationResult& result, std::string_view root) {
    if (result.data.document()) {
        std::optional<T> out;
        readObjectFromBytes(result, root, [&out](const simdjson::dom::element& v) {
            out.emplace(FromElement<T>{v});
        });
        return out;
    }
    const Json* value = rootValue(result, root);
    if (!value)
        return std::nullopt;
    if (!value->is_object())
        notAnObject(root);
    return T::fromJson(*value);
}

template <class T>
T readRequired(const OperationResult& result, std::string_view root) {
    if (result.data.document()) {
        std::optional<T> out;
        if (!readObjectFromBytes(result, root, [&out](const simdjson::dom::element& v) {
                out.emplace(FromElement<T>{v});
            }))
            notAnObject(root);
        return std::move(*out);
    }
    const Json* value = rootValue(result, root);
    if (!value || !value->is_object())
        notAnObject(root);
    return T::fromJson(*value);
}

// The decoders take the client's task and the root field by value: `root` is always one of the
// generated string literals, which outlive every call. The result is held in a local before it is
// read: g++ 12 may destroy the temporaries of a co_await expression twice.
template <class T>
QCoro::Task<std::vector<T>> list(QCoro::Task<OperationResult> pending, std::string_view root) {
    const OperationResult result = co_await std::move(pending);
    co_return readList<T>(result, root);
}

template <class T>
QCoro::Task<std::optional<T>> optional(QCoro::Task<OperationResult> pending,
                                       std::string_view root) {
    const OperationResult result = co_await std::move(pending);
    co_return readOptional<T>(result, root);
}

template <class T>
QCoro::Task<T> required(QCoro::Task<OperationResult> pending, std::string_view root) {
    const OperationResult result = co_await std::move(pending);
    co_return readRequired<T>(result, root);
}

template <class T, bool Required>
QCoro::AsyncGenerator<SubscriptionEvent<T>> events(QCoro::AsyncGenerator<OperationResult> source,
                                                   std::string_view root) {
    auto it = co_await source.begin();
    while (it != source.end()) {
        const OperationResult& result = *it;
        SubscriptionEvent<T> event;
        try {
            if constexpr (Required)
                event.value = readRequired<T>(result, root);
            else
                event.value = readOptional<T>(result, root);
        } catch (...) {
            event.value.reset();
            event.error = std::current_exception();
        }
        co_yield std::move(event);
        co_await ++it;
    }
}

}  // namespace call
}  // namespace vennari::graphql
