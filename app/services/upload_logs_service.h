// UploadLogsService: copies the finished hourly log files of the signed-in user to the
// service's storage, each file once: a presigned upload URL per file from the back end, then an
// HTTP PUT of the file's bytes. The names of uploaded files are kept in the plain preference
// store, with the users signed in while each file was written: a file goes up only under the
// user who wrote it. Files of the hour in progress are never uploaded.
//
// Process-wide singleton, created on first use; UI thread only. One cycle runs at a time.
#pragma once

#include <QSslConfiguration>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/core/state/liveness.h"
#include "app/utils/message_result.h"
#include "platform/clock/clock.h"

namespace vennari {

class AppLifecycleEvents;

struct PresignedUrlInput {
    std::string userId;
    std::string customerId;
    std::string sipId;
    std::string fileName;
};

// What the uploader needs of the sign-in state, the access token, the stored credentials and
// the GraphQL mutation that returns a presigned URL.
class UploadLogsBackend {
public:
    virtual ~UploadLogsBackend() = default;
    virtual bool isLoggedIn() = 0;
    // The token's user id and customer id claims; throw when the token cannot be read.
    virtual std::optional<std::string> userId() = 0;
    virtual std::optional<std::string> customerId() = 0;
    // The user name of the stored backup SIP credentials.
    virtual QCoro::Task<std::optional<std::string>> sipUserName() = 0;
    // The answer's value.url; nothing when the answer has no value. Throws when the request fails.
    // By default the service's presigned-URL mutation, through the one GraphQL client.
    virtual QCoro::Task<std::optional<std::string>> presignedUrl(PresignedUrlInput input);
};

// The plain preference store, as far as the uploader uses it.
class PlainPreferences {
public:
    virtual ~PlainPreferences() = default;
    virtual std::optional<std::vector<std::string>> getStringList(const std::string& key) = 0;
    virtual std::optional<std::string> getString(const std::string& key) = 0;
    virtual void setStringList(const std::string& key, const std::vector<std::string>& value) = 0;
};

using UploadResult = MessageResult;

class UploadLogsService {
public:
    static UploadLogsService& instance();
    static void setInstanceForTesting(std::unique_ptr<UploadLogsService> service);

    explicit UploadLogsService(Clock& clock);
    ~UploadLogsService();

    // Wiring by the owners of these parts; without a backend no upload may happen.
    void setBackend(UploadLogsBackend* backend) { _backend = backend; }
    void setPreferences(PlainPreferences* preferences) { _preferences = preferences; }
    void setLifecycleEvents(AppLifecycleEvents* events) { _lifecycle = events; }
    // Certificates trusted beside the system's for the upload addresses (a storage service on a
    // certificate of its own, as in a test world).
    void setTrustAnchors(const QStringList& caFiles);

    // Every 3,600 s, on resume and pause, and once now.
    void startLogUploadScheduler();
    // One upload cycle; dropped while another runs. Never fails.
    QCoro::Task<> uploadPendingLogs();

    std::optional<std::string> currentAppLogPath();
    std::optional<std::string> currentSipLogPath();

    // The PUT of one file, at most three attempts (waits of 2 s and 4 s between them).
    QCoro::Task<UploadResult> uploadLogFile(std::string path, std::string url);

    bool running() const { return _running; }

private:
    struct Kind {
        std::string name;
        std::optional<std::string> currentPath;
        std::string key;
        std::string olderKey;
    };

    bool mayUpload();
    // "<user id>\t<customer id>" of the signed-in user, when the token names both.
    std::optional<std::string> signedInWriter();
    // Records the signed-in user as a writer of the files being written now.
    void noteWriters();
    void scheduleHourly();
    QCoro::Task<> uploadKind(Kind kind, std::vector<std::string> files);
    QCoro::Task<> uploadOne(const Kind& kind, std::string path, std::string name,
                            std::vector<std::string>& uploaded);
    QCoro::Task<std::optional<std::string>> presignedUrlFor(std::string name);

    Clock& _clock;
    UploadLogsBackend* _backend = nullptr;
    PlainPreferences* _preferences = nullptr;
    std::unique_ptr<PlainPreferences> _memoryPreferences;
    AppLifecycleEvents* _lifecycle = nullptr;
    std::shared_ptr<void> _lifecycleListener;
    Clock::TimerId _timer = 0;
    bool _running = false;
    QSslConfiguration _tls = QSslConfiguration::defaultConfiguration();
    std::shared_ptr<HolderLife> _life = std::make_shared<HolderLife>();
};

}  // namespace vennari
