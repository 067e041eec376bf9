/*
 * Lists the record types that the company file holds; a type has to be named here to be part of
 * the schema the file is opened with.
 */
#include "app/app_storage/company/models/r_company.h"

#include "app/app_storage/object_db/record_schemas.h"

namespace vennari {

std::vector<const storage::TypeInfo*> companyFileSchema() {
    return storage::recordSchemas<
        RCompany, RSettings, RCompanySetting, RCompanySettingAlwaysForward, RCompanySettingForward,
        RSoundNotifications, REmailNotifications, RCompanyCallRecordingConsent>();
}

}  // namespace vennari
