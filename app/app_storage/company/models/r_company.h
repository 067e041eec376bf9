// The company file's records, generated with their mappings to and from the company entities
// (records/company.h: toRCompany, RCompany::toEntity()), and the file's schema list.
#pragma once

#include <vector>

#include "app/app_storage/generated/records/company.h"

namespace vennari {

std::vector<const storage::TypeInfo*> companyFileSchema();

}  // namespace vennari
