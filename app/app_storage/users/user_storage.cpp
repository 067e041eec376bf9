/*
 * Describes the two user files to openDatabaseFile: each function fills a spec through
 * storeFileSpec, adjusts its texts and opens it. Only the user file takes a key.
 */
#include "app/app_storage/users/user_storage.h"

#include "app/app_storage/database_file.h"
#include "app/app_storage/generated/records/user_phone_numbers.h"
#include "app/app_storage/users/models/r_user.h"

namespace vennari {

std::shared_ptr<storage::Database> UserStorage::createUserDatabase(
    const std::string& appDocumentDir, const StorageOutput& out, const std::string& key) {
    auto spec = storeFileSpec("venn_user", users::userFileSchema(), 6, 5242880, "");
    spec.compactionText = "UserStorage: Compaction failed (non-fatal): ";
    spec.errorText = "Error creating user database: ";
    spec.extra = DatabaseFileSpec::Extra::user;
    // This test comes before openDatabaseFile, so with an empty key no file is touched and the
    // caller gets null, which it must be ready for.
    if (key.empty()) {
        // Never open the user file unencrypted.
        out.print(spec.errorText + "no key for the encrypted file");
        out.print(spec.stackText + "(not available)");
        return nullptr;
    }
    return openDatabaseFile(spec, appDocumentDir, out, key);
}

std::shared_ptr<storage::Database> UserStorage::createUserPhoneNumbersDatabase(
    const std::string& appDocumentDir, const StorageOutput& out) {
    // Both types are listed because an RUserPhoneNumbers record holds a list of RPhoneNumber
    // records.
    auto spec = storeFileSpec("venn_user_phone_numbers",
                              {&user_phone_numbers::RUserPhoneNumbers::schema().info(),
                               &user_phone_numbers::RPhoneNumber::schema().info()},
                              1, 5242880, "");
    // These texts are set after storeFileSpec has returned, so they replace whatever it put there.
    spec.compactionText = "UserStorage: Phone numbers compaction failed (non-fatal): ";
    spec.errorText = "Error creating user phone numbers database: ";
    return openDatabaseFile(spec, appDocumentDir, out);
}

}  // namespace vennari
