// The company file's records (generated: records/company.h), its schema list and the company
// entity's conversion to its record.
#pragma once

#include <vector>

#include "app/app_storage/generated/records/company.h"

namespace vennari {

struct Company;

std::vector<const storage::TypeInfo*> companyFileSchema();
// The company as the fetch stores it, with its whole settings tree.
RCompany toRCompany(const Company& company);

}  // namespace vennari
