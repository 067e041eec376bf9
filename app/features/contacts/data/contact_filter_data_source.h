// The entity names the contact filter offers: the service's contact entities (query
// getContactEntities), or the product's own "Local" alone when CRM entities may not be offered.
#pragma once

#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

namespace vennari {

class ContactFilterRemoteDataSourceImpl {
public:
    // The query always runs; without `allowCrm` its answer is not used. A failed query throws.
    QCoro::Task<std::vector<std::string>> getEntity(bool allowCrm);
};

}  // namespace vennari
