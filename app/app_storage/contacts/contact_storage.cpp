#include "app/app_storage/contacts/contact_storage.h"

#include "app/app_storage/database_file.h"
#include "app/app_storage/generated/records/contacts.h"

namespace vennari {

std::shared_ptr<storage::Database> ContactStorage::createContactDatabase(
    const std::string& appDocumentDir, const StorageOutput& out) {
    DatabaseFileSpec spec;
    spec.fileName = "venn_contacts";
    spec.schema = {&RContact::schema().info(), &RNonCrmPhonesTypes::schema().info(),
                   &RNonCrmAddressType::schema().info()};
    spec.schemaVersion = 0;
    spec.compactAbove = 10485760;
    spec.compactionText = "ContactStorage: Compaction failed (non-fatal): ";
    spec.errorText = "ContactStorage: Error creating database: ";
    spec.stackText = "ContactStorage: Stack trace: ";
    spec.extra = DatabaseFileSpec::Extra::contacts;
    return openDatabaseFile(spec, appDocumentDir, out);
}

}  // namespace vennari
