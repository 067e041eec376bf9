#include "app/app_storage/company/models/r_company.h"

#include "app/app_storage/object_db/database.h"

namespace vennari {

std::vector<const storage::TypeInfo*> companyFileSchema() {
    return {&RCompany::schema().info(),
            &RSettings::schema().info(),
            &RCompanySetting::schema().info(),
            &RCompanySettingAlwaysForward::schema().info(),
            &RCompanySettingForward::schema().info(),
            &RSoundNotifications::schema().info(),
            &REmailNotifications::schema().info(),
            &RCompanyCallRecordingConsent::schema().info()};
}

}  // namespace vennari
