/*
 * Opens the contacts database for contacts and their linked phone entries and addresses, at schema
 * version 0 and with a 10 MB compaction threshold.
 */
#include "app/app_storage/contacts/contact_storage.h"

#include "app/app_storage/database_file.h"
#include "app/app_storage/generated/records/contacts.h"

namespace vennari {

std::shared_ptr<storage::Database> ContactStorage::createContactDatabase(
    const std::string& appDocumentDir, const StorageOutput& out) {
    auto spec = storeFileSpec("venn_contacts",
                              {&RContact::schema().info(), &RNonCrmPhonesTypes::schema().info(),
                               &RNonCrmAddressType::schema().info()},
                              0, 10485760, "ContactStorage: ");
    // Makes openDatabaseFile log the file's path before opening, and send its messages about
    // opening errors to the log and mute outputs instead of print.
    spec.extra = DatabaseFileSpec::Extra::contacts;
    return openDatabaseFile(spec, appDocumentDir, out);
}

}  // namespace vennari
