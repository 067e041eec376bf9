// What the assistant's service data source shares across the files it is split into.
#pragma once

#include "app/graphql/generated/schema_catalogue.h"

namespace vennari::ai_insights_graphql_detail {

// The assistant's reads always ask the service, never the client's cache.
inline graphql::CustomQueryOptions networkQuery() {
    return graphql::CustomQueryOptions({.fetchPolicy = graphql::FetchPolicy::networkOnly});
}

}  // namespace vennari::ai_insights_graphql_detail
