#include "app/app_storage/company/company_storage.h"

#include "app/app_storage/company/models/r_company.h"
#include "app/app_storage/database_file.h"

namespace vennari {

std::shared_ptr<storage::Database> CompanyStorage::createCompanyDatabase(
    const std::string& appDocumentDir, const StorageOutput& out) {
    DatabaseFileSpec spec;
    spec.fileName = "venn_company";
    spec.schema = companyFileSchema();
    spec.schemaVersion = 3;
    spec.compactAbove = 5242880;
    spec.compactionText = "CompanyStorage: Compaction failed (non-fatal): ";
    spec.errorText = "CompanyStorage: Error creating database: ";
    spec.stackText = "CompanyStorage: Stack trace: ";
    return openDatabaseFile(spec, appDocumentDir, out);
}

}  // namespace vennari
