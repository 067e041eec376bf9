#include "app/features/contacts/data/contact_filter_data_source.h"

#include "app/core/state/present_values.h"
#include "app/graphql/generated/schema_catalogue.h"
#include "app/services/domain/selection_text.h"

namespace vennari {

QCoro::Task<std::vector<std::string>> ContactFilterRemoteDataSourceImpl::getEntity(bool allowCrm) {
    auto pending = graphql::Query::getContactEntities(selectionFromText("entities"));
    const auto answer = co_await std::move(pending);
    if (!allowCrm)
        co_return std::vector<std::string>{"Local"};
    co_return answer ? presentValues(answer->entities) : std::vector<std::string>{};
}

}  // namespace vennari
