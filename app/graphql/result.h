// The empty base of the result types that report an application-level outcome (success, errors,
// value). Nothing tests for it; it groups them.
#pragma once

namespace vennari::graphql {

struct Result {
    friend bool operator==(const Result&, const Result&) = default;
};

}  // namespace vennari::graphql
