// The client's operation exception: why an operation has no usable answer. Callers that keep
// local copies of service data must tell a failed request (no answer, a transport or link
// failure) from an answer that holds nothing, so that a network drop never empties a store.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

#include "app/graphql/graphql_client.h"
#include "app/graphql/json.h"

namespace vennari::graphql {

class OperationException : public std::runtime_error {
public:
    enum class Kind {
        noResponse,     // the request ended without an answer (its cause was handled by the links)
        linkError,      // a link passed an error on (an authorisation failure)
        graphqlErrors,  // the service answered with errors
    };

    OperationException(Kind kind, const std::string& message, Json errors = nullptr)
        : std::runtime_error(message), _kind(kind), _errors(std::move(errors)) {}

    Kind kind() const { return _kind; }
    // The "errors" list of the answer, for graphqlErrors.
    const Json& errors() const { return _errors; }
    // No answer of the service arrived: nothing may be concluded about the service's data.
    bool requestFailed() const { return _kind != Kind::graphqlErrors; }

private:
    Kind _kind;
    Json _errors;
};

// True when the result carries an operation exception whose request failed.
inline bool isRequestFailure(const OperationResult& result) {
    if (!result.exception)
        return false;
    try {
        std::rethrow_exception(result.exception);
    } catch (const OperationException& e) {
        return e.requestFailed();
    } catch (...) {
        return true;
    }
}

}  // namespace vennari::graphql
