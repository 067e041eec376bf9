/*
 * Opens the company database at schema version 3 with a 5 MB compaction threshold, taking its list
 * of record types from companyFileSchema.
 */
#include "app/app_storage/company/company_storage.h"

#include "app/app_storage/company/models/r_company.h"
#include "app/app_storage/database_file.h"

namespace vennari {

std::shared_ptr<storage::Database> CompanyStorage::createCompanyDatabase(
    const std::string& appDocumentDir, const StorageOutput& out) {
    return openDatabaseFile(
        storeFileSpec("venn_company", companyFileSchema(), 3, 5242880, "CompanyStorage: "),
        appDocumentDir, out);
}

}  // namespace vennari
