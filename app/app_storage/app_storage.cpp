/*
 * Runs the app's local store: it opens a set of SQLite files, fills gaps with empty in-memory
 * databases, and gives typed reads and writes over the handles. createDatabases must finish before
 * the record methods are used, because database() throws while a handle is null. Start-up fetches
 * the user file's key, opens the files in enum order, makes sure the sync records exist, and then
 * clears the sync marks of whatever ended up in memory. Those marks live in the sync-status file
 * and are shared by the start-up, save and reset paths, so what they say must match what the other
 * files really hold. Writes go through one pattern: take the handle, then add or remove inside
 * db.write.
 */
#include "app/app_storage/app_storage.h"
#include "app/app_storage/calls/call_storage/models/r_call.h"
#include "app/app_storage/calls/queue_call_storage/models/r_queue_call.h"
#include "app/app_storage/company/models/r_company.h"
#include "app/app_storage/generated/records/contacts.h"
#include "app/app_storage/generated/records/teams.h"
#include "app/app_storage/teammates/models/r_teammate.h"
#include "app/app_storage/users/models/r_user.h"

#include <QByteArray>
#include <QFuture>
#include <QPromise>
#include <QUuid>
#include <chrono>
#include <cstdint>
#include <filesystem>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include "app/app_storage/database_file.h"
#include "app/app_storage/database_files.h"
#include "app/app_storage/generated/records/call_summary_feedback.h"
#include "app/app_storage/generated/records/kestra_ai_insights.h"
#include "app/app_storage/generated/records/sync_status.h"
#include "app/app_storage/generated/records/user_phone_numbers.h"
#include "app/app_storage/object_db/encrypted_vfs.h"
#include "app/utils/date_time_text.h"
#include "platform/app_support_dir/app_support_dir.h"
#include "platform/secure_storage/secure_storage.h"

namespace vennari {

using storage::Database;
using storage::Query;
using storage::Results;
using storage::StorageError;

namespace {

// A function-local static is built on first use, so there is no dependence on the order in which
// globals of other translation units are initialised. The next two slots rely on the same rule.
std::unique_ptr<AppStorage>& instanceSlot() {
    static std::unique_ptr<AppStorage> slot;
    return slot;
}

// Lives outside the instance, so resetInstanceForTests leaves the last id in place until
// createDatabases makes another.
std::string& syncStatusIdSlot() {
    static std::string id;
    return id;
}

// An empty std::function until a handler is set; createDatabases tests it before the call, since
// calling an empty one throws std::bad_function_call.
std::function<void(const std::string&, bool)>& memoryFallbackHandler() {
    static std::function<void(const std::string&, bool)> handler;
    return handler;
}

// Less room than this and SQLite cannot make a file's journal: the disk counts as full, whatever
// error text the open failed with ("disk I/O error" when the shared-memory file cannot grow).
constexpr std::uintmax_t kFullBelowBytes = 256 * 1024;

// A null handle or a database that does not declare the record type counts as 0, so the summary
// lines can be printed even when a file was replaced by a bare fallback.
template <storage::StoredRecord R>
int64_t countIfDeclared(const std::shared_ptr<Database>& db) {
    return db && db->declares(R::schema().info()) ? db->count<R>() : 0;
}

// Turns the callback of SecureStorage::read into something a coroutine can await. The storage is
// taken by reference, so the caller must keep it alive until the task ends.
QCoro::Task<platform::SecureStorage::ReadResult> readSecret(platform::SecureStorage& secureStorage,
                                                            std::string key) {
    // QPromise can be moved but not copied; sharing it keeps the callback copyable and keeps the
    // promise alive until the answer arrives, after this function has suspended.
    auto promise = std::make_shared<QPromise<platform::SecureStorage::ReadResult>>();
    // Taken before the read starts. The result stays in the shared state, so a callback that runs
    // at once, inside read, is not lost: the await below finds a finished future.
    QFuture<platform::SecureStorage::ReadResult> future = promise->future();
    promise->start();
    secureStorage.read(key, [promise](platform::SecureStorage::ReadResult result) {
        promise->addResult(std::move(result));
        promise->finish();
    });
    co_return co_await future;
}

// The same bridge as readSecret; the callback's two arguments travel as one pair because the
// future carries a single result type.
QCoro::Task<std::pair<platform::SecureStorage::Status, std::string>> writeSecret(
    platform::SecureStorage& secureStorage, std::string key, std::string value) {
    using Outcome = std::pair<platform::SecureStorage::Status, std::string>;
    auto promise = std::make_shared<QPromise<Outcome>>();
    QFuture<Outcome> future = promise->future();
    promise->start();
    secureStorage.write(key, value,
                        [promise](platform::SecureStorage::Status status, std::string error) {
                            promise->addResult(Outcome(status, std::move(error)));
                            promise->finish();
                        });
    co_return co_await future;
}

}  // namespace

std::string localTimeText() {
    return toDefaultText(nowDateTime(), false);
}

// The handles start null and stay so until createDatabases fills them.
AppStorage::AppStorage() : _out(StorageOutput::standard()) {}

// Created on first call without a lock, which holds because the store belongs to the UI thread.
// The constructor is private, so std::make_unique could not reach it; hence the plain new.
AppStorage& AppStorage::instance() {
    auto& slot = instanceSlot();
    if (!slot)
        slot.reset(new AppStorage());
    return *slot;
}

// Destroys the object, so references obtained from instance() before this call dangle afterwards.
// The fallback handler is kept apart and survives.
void AppStorage::resetInstanceForTests() {
    instanceSlot().reset();
}

void AppStorage::setMemoryFallbackHandler(std::function<void(const std::string&, bool)> handler) {
    // Replaces the earlier handler; passing an empty function turns the notice off.
    memoryFallbackHandler() = std::move(handler);
}

// Maps each file to a word, then joins the words. For {messages, calls, threads} the result is
// "your call history and messages": threads and messages share a word, and the fixed order puts
// calls first. An empty list gives just "your", so callers ask only when some file is affected.
std::string AppStorage::unsavedDataText(const std::vector<File>& files) {
    // Words in a fixed order, each once, whatever order the files failed in.
    const auto wordsFor = [](File file) -> const char* {
        switch (file) {
            case File::calls:
            case File::queueCalls:
            case File::callPlans:
            case File::kestraAiInsights:
            case File::callSummaryFeedback:
                return "call history";
            case File::threads:
            case File::messages:
                return "messages";
            case File::voicemails:
                return "voicemails";
            case File::contacts:
            case File::teammates:
                return "contacts";
            case File::notes:
                return "notes";
            // Takes every file not named above: the two sync files, company, user, teams,
            // campaigns and user phone numbers. A new File value also lands here unless it gets
            // its own case.
            default:
                return "settings";
        }
    };
    std::vector<std::string> words;
    for (const char* word :
         {"call history", "messages", "voicemails", "contacts", "notes", "settings"})
        for (File file : files)
            if (word == std::string(wordsFor(file))) {
                words.emplace_back(word);
                // One matching file is enough; going on would add the same word again for its
                // siblings.
                break;
            }
    std::string text = "your";
    // The last word is joined with "and", those between with a comma. With three words, i = 0
    // gives a space, i = 1 a comma and i = 2 is the last, as in "your call history, messages and
    // settings"; with two words, i = 1 is already the last.
    for (size_t i = 0; i < words.size(); ++i)
        text += (i == 0 ? " " : i + 1 == words.size() ? " and " : ", ") + words[i];
    return text;
}

const std::string& AppStorage::syncStatusId() {
    return syncStatusIdSlot();
}

// Returns a reference to the array slot, not a copy: it is valid as long as the instance lives,
// and shows the new handle if createDatabases runs again.
const std::shared_ptr<Database>& AppStorage::database(File file) const {
    const auto& handle = _handles[static_cast<size_t>(file)];
    if (!handle)
        throw StorageError("AppStorage: the databases are not created yet");
    return handle;
}

// Last resort for a file that gave no handle at all. No record types are passed here, which is why
// countIfDeclared, getUser and the sync steps ask declares() before they touch records.
std::shared_ptr<Database> AppStorage::createEmptyDatabase() {
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    return Database::openInMemory(databasePath(_appDocumentDir, "empty_" + std::to_string(millis)));
}

// Gives the raw key bytes, or an empty string when there is no usable key, which openFile takes as
// a refusal to open the user file. A new key is made in one case alone: the storage answers
// clearly that it holds none.
QCoro::Task<std::string> AppStorage::userDatabaseKey() {
    if (!_secureStorage)
        _secureStorage = platform::makeSecureStorage(kKeyService);
    // The member could be replaced by setSecureStorage while this coroutine is suspended; the
    // local copy keeps the object that readSecret and writeSecret refer to.
    auto storage = _secureStorage;  // kept alive across the awaits
    const auto read = co_await readSecret(*storage, kUserKeyEntry);
    using Status = platform::SecureStorage::Status;
    if (read.status == Status::ok) {
        // The entry is base64 text because the key is raw bytes. fromBase64 skips invalid
        // characters by default instead of failing, so the length check below is what rejects a
        // damaged entry.
        const QByteArray key = QByteArray::fromBase64(QByteArray::fromStdString(read.value));
        if (static_cast<size_t>(key.size()) == storage::EncryptedVfs::kKeyBytes)
            co_return key.toStdString();
        _out.print("UserStorage: The stored key of the user database is not usable");
        co_return std::string();
    }
    // Any other failure may mean that the key exists but cannot be reached now. Making a new one
    // here would overwrite it and leave the existing user file unreadable for good.
    if (read.status != Status::notFound) {
        _out.print("UserStorage: The secure storage did not give the user database key: " +
                   read.error);
        co_return std::string();
    }
    const std::string key = storage::EncryptedVfs::generateKey();
    const QByteArray encoded = QByteArray::fromStdString(key).toBase64();
    // The key must be stored before any file is encrypted with it. If the write fails, an empty
    // key is returned; otherwise this run would create a file that no later start could open.
    const auto written = co_await writeSecret(*storage, kUserKeyEntry, encoded.toStdString());
    if (written.first != Status::ok) {
        _out.print("UserStorage: The secure storage did not keep the user database key: " +
                   written.second);
        co_return std::string();
    }
    // A user file left from before cannot be read without its key. It is kept beside the new
    // one under another name, never deleted: a key that comes back can still open it.
    const std::string path = databasePath(_appDocumentDir, "venn_user");
    // The error_code overloads report through ec instead of throwing, so trouble with the old file
    // does not end start-up here.
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
        const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
        const std::string kept = path + ".unreadable-" + std::to_string(millis);
        // SQLite finds the write-ahead log and shared-memory files by the database's name plus a
        // suffix. They move along with the main file under the same new base name, so they still
        // belong to it and are not picked up by the new database. A path P gives P.unreadable-N,
        // P.unreadable-N-wal and P.unreadable-N-shm.
        for (const char* suffix : {"", "-wal", "-shm"})
            if (std::filesystem::exists(path + suffix, ec))
                std::filesystem::rename(path + suffix, kept + suffix, ec);
        _out.print("UserStorage: The user database had no key; it is kept as " +
                   std::filesystem::path(kept).filename().string() + " and a new one is made");
    }
    co_return key;
}

// The key matters for the user file alone. A null result is not fatal: createDatabases puts an
// empty in-memory database in its place.
std::shared_ptr<Database> AppStorage::openFile(File file, const std::string& userKey) {
    const DatabaseFileSpec spec = databaseFileSpec(file);
    if (file != File::user)
        return openDatabaseFile(spec, _appDocumentDir, _out);
    if (userKey.empty()) {
        // Never open the user file unencrypted.
        _out.print(spec.errorText + "no key for the encrypted file");
        _out.print(spec.stackText + "(not available)");
        return nullptr;
    }
    return openDatabaseFile(spec, _appDocumentDir, _out, userKey);
}

// The order of the steps matters: the folder path is needed for the key step and for opening
// files, and all handles must be set before the sync records are touched.
QCoro::Task<> AppStorage::createDatabases() {
    try {
        // Set before ensureSyncRecords, which gives this id to a record it creates. A record
        // stored by an earlier run keeps its own id, so the two can differ.
        syncStatusIdSlot() = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        // An injected directory wins over the platform's. It must be set before the key is
        // fetched, since userDatabaseKey builds the user file's path from it.
        _appDocumentDir = _appSupportDir ? _appSupportDir() : platform::appSupportDir().path();
        const std::string folder = databaseFolder(_appDocumentDir);
        if (!std::filesystem::exists(folder)) {
            std::filesystem::create_directories(folder);
            _out.log("[AppStorage] Created database directory: " + folder);
        }
        _out.log(std::string("[AppStorage] Database directory exists: ") +
                 (std::filesystem::is_directory(folder) ? "true" : "false") + " at " + folder);
        // The key comes first, so that the files then open one after the other in one turn.
        const std::string userKey = co_await userDatabaseKey();
        std::vector<File> inMemory;
        // The index doubles as the File value and as the slot in _handles, so the enum must stay
        // contiguous from 0 and match kFileCount; index 4, for example, is the user file.
        for (size_t i = 0; i < kFileCount; ++i) {
            auto handle = openFile(static_cast<File>(i), userKey);
            // Covers both kinds of fallback: no handle at all, and a handle that was opened in
            // memory instead of on disk.
            if (!handle || handle->inMemory())
                inMemory.push_back(static_cast<File>(i));
            _handles[i] = handle ? std::move(handle) : createEmptyDatabase();
        }
        // Must run before forgetSyncsOf, which reads the status record and would fail if there
        // were none yet.
        ensureSyncRecords();
        forgetSyncsOf(inMemory);
        // Whatever the reason (a full disk, a folder that cannot be written, a key that is
        // missing), what runs in memory is lost at exit: the user must know.
        if (!inMemory.empty() && memoryFallbackHandler()) {
            // When the free space cannot be read, ec is set and the handler is told that the disk
            // is not full. With 200 KiB left, 204800 is below 262144 and it is told that it is.
            std::error_code ec;
            const auto room = std::filesystem::space(folder, ec);
            memoryFallbackHandler()(unsavedDataText(inMemory),
                                    !ec && room.available < kFullBelowBytes);
        }
        _out.log("AppStorage: All databases created successfully (contacts: " +
                 std::to_string(countIfDeclared<RContact>(contactsDatabase())) + ", calls: " +
                 std::to_string(countIfDeclared<RCall>(callsDatabase())) + ", queue calls: " +
                 std::to_string(countIfDeclared<RQueueCall>(queueCallsDatabase())) +
                 ", teammates: " +
                 std::to_string(countIfDeclared<teammates::RTeammate>(teammatesDatabase())) + ")");
    } catch (const std::exception& error) {
        _out.log(std::string("[AppStorage] Error creating databases: ") + error.what());
        // Passed on to whoever awaits the task. Handles set before the error stay set, and those
        // after it may still be null.
        throw;
    }
}

namespace {

// The files a sync fills, each with its own sync record: the mark that its first sync ran, and
// when it last ran (the conversations' sync keeps its record apart).
struct SyncKind {
    AppStorage::File file;
    // Pointers to members let one loop read or write the right pair of fields as
    // record.*kind.syncedOnce, without a switch for each kind.
    std::optional<bool> RSyncStatus::*syncedOnce;
    std::optional<std::string> RSyncStatus::*lastSync;
};

// forgetSyncsOf, saveSyncStatus and resetSyncStatus all walk this table. A field without a row
// must be handled by hand in each, as the thread fields are: saveSyncStatus builds a fresh record,
// so a field it does not copy would be stored as null.
constexpr SyncKind kSyncKinds[] = {
    {AppStorage::File::contacts, &RSyncStatus::isContactSyncedOnce,
     &RSyncStatus::contactLastSyncTimestamp},
    {AppStorage::File::teammates, &RSyncStatus::isTeammateSyncedOnce,
     &RSyncStatus::teammateLastSyncTimestamp},
    {AppStorage::File::calls, &RSyncStatus::isCallSyncedOnce, &RSyncStatus::callLastSyncTimestamp},
    {AppStorage::File::queueCalls, &RSyncStatus::isQueueCallSyncedOnce,
     &RSyncStatus::queueCallLastSyncTimestamp},
    {AppStorage::File::voicemails, &RSyncStatus::isVoicemailSyncedOnce,
     &RSyncStatus::voicemailLastSyncTimestamp},
    {AppStorage::File::teams, &RSyncStatus::isTeamSyncedOnce, &RSyncStatus::teamLastSyncTimestamp},
};

}  // namespace

void AppStorage::forgetSyncsOf(const std::vector<File>& files) {
    // A file that starts empty in memory holds no sync: had the sync records kept saying it
    // was synced, the next sync would ask only for what changed since and its page would stay
    // empty.
    if (files.empty() || !syncStatusDatabase()->declares(RSyncStatus::schema().info()))
        return;
    try {
        RSyncStatus status = getSyncStatus();
        for (File file : files) {
            // Losing either of the two files clears the marks of both, because they share one sync
            // time.
            if (file == File::threads || file == File::messages) {
                status.isThreadSyncedOnce = false;
                status.isMessagesSyncedOnce = false;
                status.threadLastSyncTimestamp = std::string();
            }
            // Files without a row, such as notes, match nothing and leave the record as it is. For
            // those that match, the mark is cleared and the last-sync time stays.
            for (const auto& kind : kSyncKinds)
                if (kind.file == file)
                    status.*kind.syncedOnce = false;
        }
        // Written directly and not through saveSyncStatus, which would set null last-sync times to
        // the current time.
        auto& db = *syncStatusDatabase();
        db.write([&] { db.add(status); });
    } catch (const std::exception& error) {
        // Printed and not rethrown, so a failed reset does not stop start-up.
        _out.print(std::string("[AppStorage] The sync records of the files kept in memory were "
                               "not reset: ") +
                   error.what());
    }
}

// Leaves at least one status record where the type is declared, which getSyncStatus depends on,
// and pairs the offset record with it by id.
void AppStorage::ensureSyncRecords() {
    // A fallback that could not even take the record types has nothing to create in it.
    if (!syncStatusDatabase()->declares(RSyncStatus::schema().info()))
        return;
    if (checkIfSyncStatusIsEmpty()) {
        // Sets the id alone; null marks mean that no sync has been recorded yet.
        initSyncStatus(RSyncStatus{.id = syncStatusId()});
        if (syncOffsetDatabase()->declares(RSyncOffset::schema().info()))
            initSyncOffset(RSyncOffset{.id = syncStatusId(), .contactOffset = 0});
        return;
    }
    // An offset record lost on its own (its file replaced or emptied) is made again under the
    // status record's id; otherwise every offset operation would fail on every start.
    if (syncOffsetDatabase()->declares(RSyncOffset::schema().info()) &&
        syncOffsetDatabase()->all<RSyncOffset>().isEmpty())
        initSyncOffset(RSyncOffset{.id = getSyncStatus().id, .contactOffset = 0});
}

bool AppStorage::clearAllDatabases() {
    // Every step runs whatever failed before it: one unusable file must not leave the previous
    // user's records, the SIP credentials among them, in every file after it.
    std::vector<std::string> errors;
    // Runs one step and turns its exception into a line of the error list, so the steps after it
    // still run and the final result can report the failure.
    const auto attempt = [&errors](const auto& step) {
        try {
            step();
        } catch (const std::exception& error) {
            errors.emplace_back(error.what());
        }
    };
    // The two sync files are reset and not emptied, and so are missing from the list below:
    // getSyncStatus and getSyncOffset throw without a record, and later saves would fail with
    // them.
    attempt([this] { resetSyncStatus(); });
    attempt([this] { resetSyncOffset(); });
    for (File file :
         {File::user, File::company, File::contacts, File::teammates, File::calls, File::queueCalls,
          File::voicemails, File::notes, File::teams, File::userPhoneNumbers, File::campaigns,
          File::callPlans, File::kestraAiInsights, File::callSummaryFeedback, File::threads,
          File::messages}) {
        attempt([this, file] {
            // Looked up inside the step, so a handle that was not created counts as that file's
            // error and does not end the whole clearing.
            auto& db = *database(file);
            // This transaction has to end before the vacuum, as SQLite refuses VACUUM inside an
            // open one.
            db.write([&] { db.removeEverything(); });
            // Deleting only frees pages; the next user of the machine could still read the
            // old records in them.
            db.vacuum();
        });
    }
    if (!errors.empty()) {
        _out.print("Error in deleting all local the data.");
        for (const auto& error : errors)
            _out.print(error);
        return false;
    }
    _out.print("******************** After resetting ***********************");
    _out.print("Contacts: " + std::to_string(countIfDeclared<RContact>(contactsDatabase())) +
               ", Calls: " + std::to_string(countIfDeclared<RCall>(callsDatabase())) +
               ", QueueCalls: " +
               std::to_string(countIfDeclared<RQueueCall>(queueCallsDatabase())) + ", Teammates: " +
               std::to_string(countIfDeclared<teammates::RTeammate>(teammatesDatabase())));
    _out.print("************************************************************");
    return true;
}

// --- Sync bookkeeping ---

bool AppStorage::checkIfSyncStatusIsEmpty() {
    return syncStatusDatabase()->all<RSyncStatus>().isEmpty();
}

void AppStorage::initSyncStatus(const RSyncStatus& record) {
    auto& db = *syncStatusDatabase();
    db.write([&] { db.add(record); });
}

void AppStorage::initSyncOffset(const RSyncOffset& record) {
    auto& db = *syncOffsetDatabase();
    db.write([&] { db.add(record); });
}

// Hands out a copy: changes to it reach the file when it is written back, as forgetSyncsOf and
// resetSyncStatus do.
RSyncStatus AppStorage::getSyncStatus() {
    auto first = syncStatusDatabase()->all<RSyncStatus>().first();
    if (!first)
        throw StorageError("No element: the sync-status file holds no record");
    return *first;
}

RSyncOffset AppStorage::getSyncOffset() {
    auto first = syncOffsetDatabase()->all<RSyncOffset>().first();
    if (!first)
        throw StorageError("No element: the sync-offset file holds no record");
    return *first;
}

// Saving just isCallSyncedOnce = true keeps the other marks but moves all six last-sync times to
// now, not the calls' alone. A caller that wants the other times unchanged must pass them in.
// Throws when no record is stored.
void AppStorage::saveSyncStatus(const RSyncStatus& partial) {
    const RSyncStatus stored = getSyncStatus();
    // Tests whether a value is present, not whether it is true: a given false replaces a stored
    // true, and null keeps it.
    auto keep = [](const std::optional<bool>& given, const std::optional<bool>& old) {
        return given ? given : old;
    };
    auto textOrNow = [](const std::optional<std::string>& given) {
        return given ? given : std::optional<std::string>(localTimeText());
    };
    RSyncStatus merged;
    // The stored id wins over the one in partial, so the add below replaces the existing record
    // instead of making a second one.
    merged.id = stored.id;
    for (const auto& kind : kSyncKinds) {
        merged.*kind.syncedOnce = keep(partial.*kind.syncedOnce, stored.*kind.syncedOnce);
        merged.*kind.lastSync = textOrNow(partial.*kind.lastSync);
    }
    merged.isThreadSyncedOnce = keep(partial.isThreadSyncedOnce, stored.isThreadSyncedOnce);
    // Unlike the six times above, a null thread time keeps the stored one, so saving another
    // kind's sync does not move the conversations' sync point.
    merged.threadLastSyncTimestamp = partial.threadLastSyncTimestamp
                                         ? partial.threadLastSyncTimestamp
                                         : stored.threadLastSyncTimestamp;
    merged.isMessagesSyncedOnce = keep(partial.isMessagesSyncedOnce, stored.isMessagesSyncedOnce);
    auto& db = *syncStatusDatabase();
    db.write([&] { db.add(merged); });
}

// Follows the same merge under the stored id, but no field falls back to the current time.
void AppStorage::saveSyncOffset(const RSyncOffset& partial) {
    const RSyncOffset stored = getSyncOffset();
    RSyncOffset merged;
    merged.id = stored.id;
    merged.contactOffset = partial.contactOffset ? partial.contactOffset : stored.contactOffset;
    merged.contactLastSync =
        partial.contactLastSync ? partial.contactLastSync : stored.contactLastSync;
    auto& db = *syncOffsetDatabase();
    db.write([&] { db.add(merged); });
}

// Fills every field that saveSyncStatus merges, so nothing of the old state survives the merge.
// Throws when there is no record; clearAllDatabases catches that as one failed step.
void AppStorage::resetSyncStatus() {
    RSyncStatus reset = getSyncStatus();
    for (const auto& kind : kSyncKinds) {
        reset.*kind.syncedOnce = false;
        reset.*kind.lastSync = localTimeText();
    }
    reset.isThreadSyncedOnce = reset.isMessagesSyncedOnce = false;
    // Has to be given here, since the merge would keep the old time for a null.
    reset.threadLastSyncTimestamp = localTimeText();
    saveSyncStatus(reset);
}

void AppStorage::resetSyncOffset() {
    RSyncOffset reset = getSyncOffset();
    reset.contactOffset = 0;
    saveSyncOffset(reset);
}

// Writes the whole record back without the merge of saveSyncOffset; the last contact sync time
// stays as stored.
void AppStorage::resetContactOffset() {
    RSyncOffset stored = getSyncOffset();
    stored.contactOffset = 0;
    auto& db = *syncOffsetDatabase();
    db.write([&] { db.add(stored); });
}

// --- Contacts ---

Results<RContact> AppStorage::getContacts() {
    return contactsDatabase()->all<RContact>();
}

Results<RContact> AppStorage::getContactsAlphabetically() {
    return contactsDatabase()->query<RContact>(Query().sortBy("firstName").sortBy("lastName"));
}

// The handle is fetched inside the try, so a call made before createDatabases also ends in a
// printed message and no contact.
std::optional<RContact> AppStorage::getContactById(const std::string& id) {
    try {
        return contactsDatabase()->find<RContact>(id);
    } catch (const std::exception& error) {
        _out.print(std::string("Error finding contact by ID: ") + error.what());
        return std::nullopt;
    }
}

// The whole list goes into one transaction, so a failure part way does not leave half of it
// stored.
void AppStorage::saveContacts(const std::vector<RContact>& contacts) {
    auto& db = *contactsDatabase();
    db.write([&] { db.addAll(contacts); });
}

// Uses the id alone; the other fields of the contact are not compared. An unknown id returns
// before a write transaction is opened.
void AppStorage::deleteContactById(const RContact& contact) {
    auto& db = *contactsDatabase();
    auto matches = db.query<RContact>(Query().equals("id", contact.id));
    if (matches.isEmpty())
        return;
    db.write([&] { db.removeByKey<RContact>(contact.id); });
}

QCoro::Task<> AppStorage::clearContactsFromCache() {
    // A zero sleep gives control back to the event loop, so the caller's current turn finishes
    // before anything is deleted.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    // The offset and the contacts are in different files, so no single transaction covers both.
    // With the offset reset first, a failed delete leaves old contacts and paging from 0; the
    // other order could leave an empty list with paging from the middle.
    resetContactOffset();
    auto& db = *contactsDatabase();
    db.write([&] { db.removeAll<RContact>(); });
}

// --- Teammates and teams ---

Results<teammates::RTeammate> AppStorage::getTeammates() {
    return teammatesDatabase()->all<teammates::RTeammate>();
}

Results<teams::RTeam> AppStorage::getTeams() {
    return teamsDatabase()->all<teams::RTeam>();
}

void AppStorage::saveTeams(const std::vector<teams::RTeam>& teams) {
    auto& db = *teamsDatabase();
    db.write([&] { db.addAll(teams); });
}

// --- The user ---

std::optional<users::RUser> AppStorage::getUser() {
    const auto& db = userDatabase();
    // The fallback holds no user; the many readers of the user take none as "not signed in".
    if (!db->declares(users::RUser::schema().info()))
        return std::nullopt;
    return db->all<users::RUser>().first();
}

void AppStorage::saveUser(const users::RUser& user) {
    auto& db = *userDatabase();
    db.write([&] { db.add(user); });
}

void AppStorage::saveUserPhoneNumbers(const user_phone_numbers::RUserPhoneNumbers& record) {
    auto& db = *userPhoneNumbersDatabase();
    db.write([&] { db.add(record); });
}

// --- The company ---

std::optional<RCompany> AppStorage::getCompany() {
    return companyDatabase()->all<RCompany>().first();
}

void AppStorage::saveCompany(const RCompany& company) {
    auto& db = *companyDatabase();
    db.write([&] { db.add(company); });
}

// --- Calls and queue calls ---

Results<RCall> AppStorage::getCalls() {
    // The false asks for descending order.
    return callsDatabase()->query<RCall>(Query().sortBy("createdAt", false));
}

Results<RQueueCall> AppStorage::getQueueCalls() {
    return queueCallsDatabase()->query<RQueueCall>(Query().sortBy("createdAt", false));
}

void AppStorage::saveCalls(const std::vector<RCall>& calls) {
    if (calls.empty())
        return;
    auto& db = *callsDatabase();
    db.write([&] { db.addAll(calls); });
}

void AppStorage::saveQueueCalls(const std::vector<RQueueCall>& calls) {
    auto& db = *queueCallsDatabase();
    db.write([&] { db.addAll(calls); });
}

// --- Assistant markers and summary ratings ---

namespace {

// Trims white space at both ends, then compares exactly, case included. For a space, "positive"
// and a newline, first is 1 and the last kept index is 8, so substr takes 8 characters. Text that
// is empty or all white space returns before substr, where npos would be out of range.
bool isRating(std::string text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos)
        return false;
    text = text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
    return text == "positive" || text == "negative";
}

// The record filed under a call's cdrCallId: none for an empty id, and none when the file
// cannot be read (the failure printed after `failure`).
template <class Record, class Open>
std::optional<Record> findByCdrCallId(const std::string& cdrCallId, Open open, const char* failure,
                                      const StorageOutput& out) {
    if (cdrCallId.empty())
        return std::nullopt;
    try {
        // The database arrives as a callable and not as a handle, so an error thrown while
        // fetching it falls inside this try as well.
        return open()->template find<Record>(cdrCallId);
    } catch (const std::exception& error) {
        out.print(failure + std::string(error.what()));
        return std::nullopt;
    }
}

}  // namespace

// Look-ups pass the cdrCallId to find as the key, so a second insight for the same call takes the
// place of the first.
void AppStorage::upsertKestraAiInsight(const RKestraAiInsight& insight) {
    auto& db = *kestraAiInsightsDatabase();
    db.write([&] { db.add(insight); });
}

std::optional<RKestraAiInsight> AppStorage::getKestraAiInsightByCdrCallId(
    const std::string& cdrCallId) {
    return findByCdrCallId<RKestraAiInsight>(
        cdrCallId, [this] { return kestraAiInsightsDatabase(); },
        "Error finding Zaderarid insight by cdrCallId: ", _out);
}

// A false result has three causes: an empty call id, a rating that is already stored, or an error,
// and the error alone is printed. The caller cannot tell them apart from the result.
bool AppStorage::addCallSummaryFeedback(const RCallSummaryFeedback& feedback) {
    if (feedback.cdrCallId.empty())
        return false;
    try {
        auto& db = *callSummaryFeedbackDatabase();
        // The look-up and the write below run without an await between them, so on the UI thread
        // no other save can slip in. The stored record also decides the second argument of add:
        // true when a text that is no rating is being replaced, false for a call without a record.
        const auto stored = db.find<RCallSummaryFeedback>(feedback.cdrCallId);
        if (stored && isRating(stored->feedback))
            return false;
        // A stored text that is no rating reads as none, so it must not block the first real
        // one: it is replaced.
        db.write([&] { db.add(feedback, stored.has_value()); });
        return true;
    } catch (const std::exception& error) {
        _out.print(std::string("Error saving call summary feedback: ") + error.what());
        return false;
    }
}

std::optional<RCallSummaryFeedback> AppStorage::getCallSummaryFeedbackByCdrCallId(
    const std::string& cdrCallId) {
    return findByCdrCallId<RCallSummaryFeedback>(
        cdrCallId, [this] { return callSummaryFeedbackDatabase(); },
        "Error finding call summary feedback by cdrCallId: ", _out);
}

}  // namespace vennari
