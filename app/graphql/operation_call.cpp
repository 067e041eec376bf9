#include "app/graphql/operation_call.h"

#include "app/graphql/document.h"
#include "app/graphql/selection.h"

namespace vennari::graphql::call {

GraphQLDocument document(const operations::Operation& op, std::string_view selection) {
    return {withTypename(documentText(operations::head(op), selection))};
}

GraphQLDocument subscriptionDocument(const operations::Operation& op, std::string_view selection,
                                     const Json& variables) {
    std::vector<VariableDeclaration> present;
    for (const VariableDeclaration& declaration : op.variables) {
        if (variables.contains(std::string(declaration.name)))
            present.push_back(declaration);
    }
    return {withTypename(documentText(documentHead(op.kind, op.name, present), selection))};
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

void notAnObject(std::string_view root) {
    throw TypeError(std::string(root) + ": expected an object");
}

}  // namespace vennari::graphql::call
