#include "app/graphql/operation_call.h"

#include "app/graphql/answer_document.h"
#include "app/graphql/document.h"
#include "app/graphql/selection.h"

namespace vennari::graphql::call {

namespace {

// The head ends with the root field's " {\n  "; its only other brace opens the operation.
std::string headWithTypename(std::string head, bool operationRoot, bool rootFieldHasOne) {
    if (!rootFieldHasOne)
        head.insert(head.size() - 3, " __typename");
    if (operationRoot)
        head.insert(head.find('{') + 1, " __typename");
    return head;
}

// The text as the parser's __typename step makes it, built in one pass where the selection's keys
// are plain names, and through the parser otherwise. Both give the same text.
GraphQLDocument build(std::string head, SelectionRef selection, bool operationRoot) {
    std::string text = headWithTypename(head, operationRoot, selectsTypename(selection.map));
    text.reserve(4096);
    const bool written = selection.predefined ? appendPredefinedWithTypename(text, selection.map)
                                              : appendSelectionWithTypename(text, selection.map);
    if (!written) {
        const std::string plain =
            selection.predefined ? renderPredefined(selection.map) : renderSelection(selection.map);
        return {withTypename(documentText(head, plain))};
    }
    text.append(std::string_view("\n  }\n}\n"));
    return {std::move(text)};
}

}  // namespace

GraphQLDocument document(const operations::Operation& op, SelectionRef selection) {
    return build(operations::head(op), selection, true);
}

GraphQLDocument subscriptionDocument(const operations::Operation& op, const Json& selection,
                                     const Json& variables) {
    std::vector<VariableDeclaration> present;
    for (const VariableDeclaration& declaration : op.variables) {
        if (variables.contains(std::string(declaration.name)))
            present.push_back(declaration);
    }
    return build(documentHead(op.kind, op.name, present), {selection, false}, false);
}

const Json* rootValue(const OperationResult& result, std::string_view root) {
    if (result.exception)
        std::rethrow_exception(result.exception);
    if (!result.data || !result.data->is_object())
        return nullptr;
    const auto it = result.data->find(std::string(root));
    if (it == result.data->end() || it->is_null())
        return nullptr;
    return &*it;
}

namespace {

// The value under `root` in the bytes' data (null counts as none).
std::optional<simdjson::dom::element> rootElement(const OperationResult& result,
                                                  std::string_view root) {
    if (result.exception)
        std::rethrow_exception(result.exception);
    const auto data = result.data.document()->data();
    if (!data)
        return std::nullopt;
    auto value = AnswerDocument::member(*data, root);
    if (!value || value->is_null())
        return std::nullopt;
    return value;
}

}  // namespace

void readListFromBytes(const OperationResult& result, std::string_view root,
                       const std::function<void(std::size_t)>& reserve, const ElementReader& read) {
    const auto value = rootElement(result, root);
    if (!value)
        return;
    simdjson::dom::array array;
    if (value->get_array().get(array) != simdjson::SUCCESS)
        throw TypeError(std::string(root) + ": expected a list");
    reserve(array.size());
    for (simdjson::dom::element item : array) {
        if (!item.is_object())
            notAnObject(root);
        read(item);
    }
}

bool readObjectFromBytes(const OperationResult& result, std::string_view root,
                         const ElementReader& read) {
    const auto value = rootElement(result, root);
    if (!value)
        return false;
    if (!value->is_object())
        notAnObject(root);
    read(*value);
    return true;
}

void notAnObject(std::string_view root) {
    throw TypeError(std::string(root) + ": expected an object");
}

}  // namespace vennari::graphql::call
