// The user file's records: their schemas, and the file's list of them. Their conversions to and
// from the user entity and their JSON form are generated (records/user_mapping.cpp), with the
// product cache's step in r_user_conversions.cpp.
#include "app/app_storage/users/models/r_user.h"

#include "app/app_storage/object_db/record_schemas.h"

namespace vennari::users {

// --- Schemas, in the user file's property order ---

std::vector<const storage::TypeInfo*> userFileSchema() {
    return storage::recordSchemas<
        RUser, RImage, RPhoneNumber, RSipCredentials, RCredentials, RUserSettings,
        RUserPermissionCallPreferences, RTeam, RUserPermissionVoicemail, RUserPermissionSetting,
        RUserPermissionAlwaysForward, RUserPermissionForward, RUserPermissionVoicemailDrop,
        RProduct, RAllowance, RNationalAllowance, RInternationalAllowance, RCallFeedbackPrompt,
        RCrmOpenDeeplinkWhenCalling>();
}

}  // namespace vennari::users
