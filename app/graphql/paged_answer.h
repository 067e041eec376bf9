// The paged queries of the service, by root field: which variable states the size of the page
// asked for (a path into the variables: {"limit"}, {"input", "pagination", "rows"}) and where the
// page's list sits in the field's value ({"data"}, {"items"}; empty for the value itself). Stated
// per operation in operations.table; the HTTP link cuts a longer list to the size asked for.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vennari::graphql {

struct PagedAnswer {
    std::vector<std::string> size;
    std::vector<std::string> list;
};
using PagedAnswers = std::map<std::string, PagedAnswer, std::less<>>;

// Generated from operations.table; built at the first call, read-only after (any thread).
const PagedAnswers& pagedAnswers();

}  // namespace vennari::graphql
