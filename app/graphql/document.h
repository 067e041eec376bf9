// The step that turns an operation's text into the document the service receives: every
// selection set that does not select `__typename` among its own fields gets it as its first
// field. That covers each field's sub-selection and each fragment definition, and the
// operation's root selection for queries and mutations; a subscription's root selection and
// inline fragments are left as they are. The result types that require `__typename` rely on
// this step. Only text is inserted; everything else of the layout stays.
#pragma once

#include <string>
#include <string_view>

namespace vennari::graphql {

// Throws std::invalid_argument on text that is not a GraphQL document (an unclosed brace or
// string).
std::string withTypename(std::string_view text);

}  // namespace vennari::graphql
