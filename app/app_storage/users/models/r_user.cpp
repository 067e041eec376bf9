// The user file's records: their schemas, and the file's list of them. Their conversions to and
// from the user entity and their JSON form are generated (records/user_mapping.cpp), with the
// product cache's step in r_user_conversions.cpp.
#include "app/app_storage/users/models/r_user.h"

#include "app/app_storage/object_db/database.h"

namespace vennari::users {

// --- Schemas, in the user file's property order ---

std::vector<const storage::TypeInfo*> userFileSchema() {
    return {&RUser::schema().info(),
            &RImage::schema().info(),
            &RPhoneNumber::schema().info(),
            &RSipCredentials::schema().info(),
            &RCredentials::schema().info(),
            &RUserSettings::schema().info(),
            &RUserPermissionCallPreferences::schema().info(),
            &RTeam::schema().info(),
            &RUserPermissionVoicemail::schema().info(),
            &RUserPermissionSetting::schema().info(),
            &RUserPermissionAlwaysForward::schema().info(),
            &RUserPermissionForward::schema().info(),
            &RUserPermissionVoicemailDrop::schema().info(),
            &RProduct::schema().info(),
            &RAllowance::schema().info(),
            &RNationalAllowance::schema().info(),
            &RInternationalAllowance::schema().info(),
            &RCallFeedbackPrompt::schema().info(),
            &RCrmOpenDeeplinkWhenCalling::schema().info()};
}

}  // namespace vennari::users
