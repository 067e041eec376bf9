/*
 * Turns a captured exception into log text and recognises a refused access token among GraphQL
 * failures.
 */
#include "app/services/domain/service_errors.h"

#include <stdexcept>

#include "app/core/state/state_observer.h"
#include "app/graphql/operation_exception.h"

namespace vennari {

std::string errorText(const std::exception_ptr& error) {
    return error ? describeException(error) : "null";
}

bool isUnauthorized(const std::exception_ptr& error) {
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const graphql::OperationException& e) {
        const auto& errors = e.errors();
        // Only the first error is examined. A list that is empty or not an array gives false here,
        // before errors[0] is read for its message.
        if (!errors.is_array() || errors.empty() || !errors[0].is_object())
            return false;
        const auto message = errors[0].value("message", std::string());
        return message.find("UNAUTHORIZED") != std::string::npos;
    } catch (...) {
        return false;
    }
}

}  // namespace vennari
