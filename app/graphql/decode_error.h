// The two ways decoding a service result fails. Both leave the outermost fromJson unchanged, so
// the operation that was decoding fails with the first error met.
#pragma once

#include <stdexcept>
#include <string>

namespace vennari::graphql {

// A required value is missing, or a value has the wrong JSON kind.
class TypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An enum value that is neither a name nor a {"value": name} object. The message text is fixed:
// "Invalid JSON for enum: " followed by the value as JSON text.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace vennari::graphql
