// AppStorage: the process-wide local store. Eighteen database files, one per data kind, in the
// folder "VennariDS93" under the application-support directory; createDatabases opens them once
// at start-up and every handle stays open until the process ends. A file that cannot be opened
// is replaced by an empty in-memory database, so every handle exists and start-up goes on.
//
// UI thread only; every write is one synchronous transaction of one file.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/app_storage/object_db/database.h"
#include "app/app_storage/storage_output.h"

namespace vennari {

// The record types of the store's calls, declared only: this header is included widely, and
// each includer that reads or writes a kind includes that kind's records header
// (app/app_storage/generated/records/<group>.h, or the kind's models header).
struct RSyncStatus;
struct RSyncOffset;
struct RContact;
struct RCompany;
struct RCall;
struct RQueueCall;
struct RKestraAiInsight;
struct RCallSummaryFeedback;
namespace teammates {
struct RTeammate;
}
namespace teams {
struct RTeam;
}
namespace users {
struct RUser;
}
namespace user_phone_numbers {
struct RUserPhoneNumbers;
}

namespace platform {
class SecureStorage;
}

class AppStorage {
public:
    // The database files in the order they open.
    enum class File {
        syncStatus,
        syncOffset,
        company,
        contacts,
        user,
        calls,
        queueCalls,
        teammates,
        voicemails,
        notes,
        teams,
        campaigns,
        userPhoneNumbers,
        callPlans,
        kestraAiInsights,
        callSummaryFeedback,
        threads,
        messages,
    };
    static constexpr size_t kFileCount = 18;
    // The secure-storage entry that holds the user file's key.
    static constexpr const char* kKeyService = "Vennari";
    static constexpr const char* kUserKeyEntry = "VennariDS93/venn_user.db key";

    static AppStorage& instance();
    // Drops the instance with its handles; the next instance() starts afresh. Tests only.
    static void resetInstanceForTests();

    // Collaborators; the defaults are the platform's.
    void setOutput(StorageOutput output) { _out = std::move(output); }
    void setAppSupportDir(std::function<std::string()> dir) { _appSupportDir = std::move(dir); }
    void setSecureStorage(std::shared_ptr<platform::SecureStorage> secureStorage) {
        _secureStorage = std::move(secureStorage);
    }

    // Opens every file; fails (after logging) with the error that ended it.
    QCoro::Task<> createDatabases();
    // Told once per createDatabases that opened any file in memory, with the user's words for
    // what is not saved ("your call history and messages") and whether the folder's disk has no
    // room left. Process-wide, like the store.
    static void setMemoryFallbackHandler(
        std::function<void(const std::string& unsaved, bool diskFull)> handler);
    // The user's words for what the files hold: "your call history, messages and settings".
    static std::string unsavedDataText(const std::vector<File>& files);
    // Empties every file of the previous user, linked records included, leaving no byte of them
    // in the files, and resets the sync records. Every file is cleared even when another fails;
    // false when any step failed (each error is printed).
    [[nodiscard]] bool clearAllDatabases();

    const std::shared_ptr<storage::Database>& database(File file) const;
    const std::shared_ptr<storage::Database>& syncStatusDatabase() const {
        return database(File::syncStatus);
    }
    const std::shared_ptr<storage::Database>& syncOffsetDatabase() const {
        return database(File::syncOffset);
    }
    const std::shared_ptr<storage::Database>& companyDatabase() const {
        return database(File::company);
    }
    const std::shared_ptr<storage::Database>& contactsDatabase() const {
        return database(File::contacts);
    }
    const std::shared_ptr<storage::Database>& userDatabase() const { return database(File::user); }
    const std::shared_ptr<storage::Database>& callsDatabase() const {
        return database(File::calls);
    }
    const std::shared_ptr<storage::Database>& queueCallsDatabase() const {
        return database(File::queueCalls);
    }
    const std::shared_ptr<storage::Database>& teammatesDatabase() const {
        return database(File::teammates);
    }
    const std::shared_ptr<storage::Database>& voicemailsDatabase() const {
        return database(File::voicemails);
    }
    const std::shared_ptr<storage::Database>& notesDatabase() const {
        return database(File::notes);
    }
    const std::shared_ptr<storage::Database>& teamsDatabase() const {
        return database(File::teams);
    }
    const std::shared_ptr<storage::Database>& campaignsDatabase() const {
        return database(File::campaigns);
    }
    const std::shared_ptr<storage::Database>& userPhoneNumbersDatabase() const {
        return database(File::userPhoneNumbers);
    }
    const std::shared_ptr<storage::Database>& callPlansDatabase() const {
        return database(File::callPlans);
    }
    const std::shared_ptr<storage::Database>& kestraAiInsightsDatabase() const {
        return database(File::kestraAiInsights);
    }
    const std::shared_ptr<storage::Database>& callSummaryFeedbackDatabase() const {
        return database(File::callSummaryFeedback);
    }
    const std::shared_ptr<storage::Database>& threadsDatabase() const {
        return database(File::threads);
    }
    const std::shared_ptr<storage::Database>& messagesDatabase() const {
        return database(File::messages);
    }

    // A fresh version-4 UUID per run of createDatabases; the id of sync records created then.
    static const std::string& syncStatusId();
    const std::string& appDocumentDir() const { return _appDocumentDir; }

    // Sync bookkeeping.
    bool checkIfSyncStatusIsEmpty();
    void initSyncStatus(const RSyncStatus& record);
    void initSyncOffset(const RSyncOffset& record);
    // The stored records; throw StorageError when there is none.
    RSyncStatus getSyncStatus();
    RSyncOffset getSyncOffset();
    // Merge a partial record into the stored one (null keeps, except the six last-sync texts,
    // which a null sets to the current local-time text).
    void saveSyncStatus(const RSyncStatus& partial);
    void saveSyncOffset(const RSyncOffset& partial);
    void resetSyncStatus();
    void resetSyncOffset();
    void resetContactOffset();

    // Contacts.
    storage::Results<RContact> getContacts();
    storage::Results<RContact> getContactsAlphabetically();
    // Catches every error: prints "Error finding contact by ID: " with it and gives nothing.
    std::optional<RContact> getContactById(const std::string& id);
    void saveContacts(const std::vector<RContact>& contacts);
    void deleteContactById(const RContact& contact);
    // Resets the contact paging offset and deletes every contact, on a later loop turn.
    QCoro::Task<> clearContactsFromCache();

    // Teammates and teams.
    storage::Results<teammates::RTeammate> getTeammates();
    storage::Results<teams::RTeam> getTeams();
    void saveTeams(const std::vector<teams::RTeam>& teams);

    // The signed-in user: the first stored user, or none (also while the user file is the
    // fallback, which holds no user). A save upserts the whole graph in one transaction.
    std::optional<users::RUser> getUser();
    void saveUser(const users::RUser& user);
    // Replaces the user's number list.
    void saveUserPhoneNumbers(const user_phone_numbers::RUserPhoneNumbers& record);

    // The company with its settings tree.
    std::optional<RCompany> getCompany();
    void saveCompany(const RCompany& company);

    // Call history, newest first. saveCalls writes nothing for an empty list; saveQueueCalls
    // commits an empty transaction.
    storage::Results<RCall> getCalls();
    storage::Results<RQueueCall> getQueueCalls();
    void saveCalls(const std::vector<RCall>& calls);
    void saveQueueCalls(const std::vector<RQueueCall>& calls);

    // Assistant markers and summary ratings. The look-ups give none for an empty id and on any
    // error (printed). A rating is kept once per call: a second one gives false, unless the
    // stored text is no rating at all ("positive" or "negative" after trimming), which a new
    // rating then replaces.
    void upsertKestraAiInsight(const RKestraAiInsight& insight);
    std::optional<RKestraAiInsight> getKestraAiInsightByCdrCallId(const std::string& cdrCallId);
    bool addCallSummaryFeedback(const RCallSummaryFeedback& feedback);
    std::optional<RCallSummaryFeedback> getCallSummaryFeedbackByCdrCallId(
        const std::string& cdrCallId);

private:
    AppStorage();
    std::shared_ptr<storage::Database> createEmptyDatabase();
    QCoro::Task<std::string> userDatabaseKey();
    std::shared_ptr<storage::Database> openFile(File file, const std::string& userKey);
    void forgetSyncsOf(const std::vector<File>& files);
    void ensureSyncRecords();

    StorageOutput _out;
    std::function<std::string()> _appSupportDir;
    std::shared_ptr<platform::SecureStorage> _secureStorage;
    std::string _appDocumentDir;
    std::array<std::shared_ptr<storage::Database>, kFileCount> _handles;
};

// The local wall-clock time as "yyyy-MM-dd HH:mm:ss.mmm" (three more digits when there are
// microseconds), the sync records' timestamp text.
std::string localTimeText();

}  // namespace vennari
