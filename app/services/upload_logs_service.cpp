/*
 * Finds the log files that may leave the machine and sends them, as a chain of coroutines that
 * each await the next. A cycle first notes who is signed in, then rotates and lists the files,
 * filters them by kind, hour, age, past uploads and writer, and sends the remaining ones one after
 * another. Two lists in the preferences carry the state from cycle to cycle: the names already
 * uploaded for each kind, and the writers of each file. The service may be destroyed while a
 * coroutine is suspended, so a LifeToken taken beforehand is tested after the awaits before the
 * work goes on. Failures end as log lines or as an UploadResult, and a file that did not go up
 * stays a candidate for the next cycle.
 */
#include "app/services/upload_logs_service.h"
#include "app/core/state/liveness.h"
#include "app/core/state/while_alive.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include <qcoro/qcoronetworkreply.h>

#include "app/core/state/delay.h"
#include "app/graphql/generated/schema_catalogue.h"
#include "app/loggers/app_logger.h"
#include "app/loggers/log_environment.h"
#include "app/loggers/log_printer.h"
#include "app/loggers/log_redaction.h"
#include "app/loggers/log_time.h"
#include "app/loggers/log_writer.h"
#include "app/services/lifecycle_events.h"
#include "app/services/with_timeout.h"
#include "platform/clock_qt/qt_clock.h"

namespace vennari {

// Takes the input by value, so the coroutine frame owns the strings and they can be moved into the
// request.
QCoro::Task<std::optional<std::string>> UploadLogsBackend::presignedUrl(PresignedUrlInput input) {
    // Built before the co_await: g++ 12 destroys temporaries of a co_await expression twice.
    graphql::InputPresignedUrlInput request({.userId = std::move(input.userId),
                                             .customerId = std::move(input.customerId),
                                             .sipId = std::move(input.sipId),
                                             .fileName = std::move(input.fileName)});
    auto pending = graphql::Mutation::generateSoftphoneLogsPresignedUrl(std::move(request));
    const graphql::MutationPresignedUrlResult result = co_await std::move(pending);
    if (!result.value)
        co_return std::nullopt;
    co_return result.value->url;
}

namespace {

namespace fs = std::filesystem;

constexpr Microseconds kPeriod = std::chrono::seconds(3600);
// Ten days (864,000 / 86,400). It bounds the age of the files sent as well as both remembered
// lists, so a name is forgotten only once its file is too old to be sent.
constexpr Microseconds kRetention = std::chrono::seconds(864'000);
// Covers the whole of presignedUrlFor, the reading of the SIP credentials included.
constexpr Microseconds kUrlTimeout = std::chrono::seconds(30);
// Applies to each attempt, not to the file: three attempts that all time out take 3 x 300 s plus
// the waits of 2 s and 4 s, 906 s in all.
constexpr Microseconds kPutTimeout = std::chrono::seconds(300);
constexpr int kAttempts = 3;
// Who wrote each log file: one entry per file and user signed in while it was written,
// "<file>\t<user id>\t<customer id>". A file goes up only under the one user who wrote it.
constexpr const char* kWritersKey = "log_file_writers";

// The writer is itself "<user id>\t<customer id>", so an entry holds two tabs. Entries are
// compared as whole strings, and the file name is whatever stands before the first tab.
std::string writerEntry(const std::string& file, const std::string& writer) {
    return file + '\t' + writer;
}

// A list the preferences refuse to keep (a full disk) stays in memory for this cycle and is
// written again at the next: the uploads go on, and a file not remembered is at worst sent twice.
void remember(PlainPreferences& preferences, const std::string& key,
              const std::vector<std::string>& value) {
    try {
        preferences.setStringList(key, value);
    } catch (const std::exception& e) {
        Log::printWrapped("Upload list " + key + " not saved: " + e.what());
    }
}

// Goes through u8string so that the bytes are read as UTF-8 everywhere; a path built from a plain
// std::string would use the native narrow encoding on Windows.
fs::path toPath(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

// Returns UTF-8 again, so that the names compare equal to those kept in the preferences.
std::string baseName(const std::string& path) {
    const std::u8string name = toPath(path).filename().u8string();
    return std::string(name.begin(), name.end());
}

// The first date in a file name: "APP_2025_06_20_14.log" gives "2025_06_20". A name without a date
// comes back whole; one that begins with a capital letter sorts after the digits of a cutoff date,
// so it never counts as too old.
std::string datePart(const std::string& name) {
    static const std::regex pattern(R"(_(\d{4}_\d{2}_\d{2}))");
    std::smatch match;
    if (std::regex_search(name, match, pattern))
        return match[1].str();
    return name;
}

// The fields are padded with zeros and run from year to day, so comparing two texts as strings
// compares their dates: "2025_06_09" < "2025_06_10".
std::string dateText(const LocalDateTime& local) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d_%02d_%02d", local.year, local.month, local.day);
    return text;
}

// A file's size, or nothing when it does not exist. Writer thread.
std::optional<uint64_t> fileSize(const std::string& path) {
    // The error_code overloads keep a missing or unreadable file from throwing. A file that
    // vanishes between the two calls also gives nothing.
    std::error_code ec;
    if (!fs::is_regular_file(toPath(path), ec))
        return std::nullopt;
    auto size = fs::file_size(toPath(path), ec);
    if (ec)
        return std::nullopt;
    return uint64_t(size);
}

// The file as it leaves the machine: SIP logs hold the digest Authorization headers of every
// registration, which are masked in the copy.
std::optional<QByteArray> readForUpload(const std::string& path) {
    // Binary mode, so that line ends are not translated on Windows.
    std::ifstream in(toPath(path), std::ios::binary);
    if (!in)
        return std::nullopt;
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return QByteArray::fromStdString(maskCredentialsInLines(bytes));
}

// Kept in memory until the real preference store is wired.
class MemoryPreferences final : public PlainPreferences {
public:
    // A key never set gives nothing, unlike one set to an empty list. uploadKind depends on the
    // difference when it chooses between the list and the older key.
    std::optional<std::vector<std::string>> getStringList(const std::string& key) override {
        auto it = _lists.find(key);
        if (it == _lists.end())
            return std::nullopt;
        return it->second;
    }
    std::optional<std::string> getString(const std::string&) override { return std::nullopt; }
    void setStringList(const std::string& key, const std::vector<std::string>& value) override {
        _lists[key] = value;
    }

private:
    std::map<std::string, std::vector<std::string>> _lists;
};

// Errors of the connection itself (refused, reset, unreachable, TLS), as opposed to HTTP
// answers and request mistakes.
bool isSocketError(QNetworkReply::NetworkError error) {
    // Relies on the numeric order of Qt's enum, where the connection errors stand between NoError
    // and the first proxy error. OperationCanceledError, the result of abort(), lies in this range
    // too, so uploadLogFile has to test its timeout flag first.
    return error > QNetworkReply::NoError && error < QNetworkReply::ProxyConnectionRefusedError;
}

}  // namespace

UploadLogsService& UploadLogsService::instance() {
    return lazyInstance<UploadLogsService>(
        [] { return std::make_unique<UploadLogsService>(QtClock::instance()); });
}

// Fills the same slot that the log printer's listeners read, so after this call they reach the new
// service.
void UploadLogsService::setInstanceForTesting(std::unique_ptr<UploadLogsService> service) {
    instanceSlot<UploadLogsService>() = std::move(service);
}

// The two listeners capture nothing and look the service up in the slot at each call. A listener
// that outlives this object therefore finds the present instance or none, never a dangling
// pointer.
UploadLogsService::UploadLogsService(Clock& clock)
    : _clock(clock), _memoryPreferences(std::make_unique<MemoryPreferences>()) {
    // Every hourly rotation of a log file starts a cycle.
    MyLogPrinter::setRotationListener([] {
        // A QCoro task starts at once and runs on after its handle is dropped, so the cycle goes
        // on without anyone awaiting it.
        if (auto& service = instanceSlot<UploadLogsService>())
            auto cycle = service->uploadPendingLogs();
    });
    // A file begun while a user is signed in is theirs from its first line, even when the
    // next cycle comes only after they have signed out (a SIP log begins at the registration,
    // after the sign-in's cycle).
    MyLogPrinter::setNewFileListener([] {
        if (auto& service = instanceSlot<UploadLogsService>())
            service->noteWriters();
    });
}

UploadLogsService::~UploadLogsService() {
    // Tells the suspended coroutines, through their LifeTokens, that the members are gone.
    _life->exists = false;
    // The timer's callback captures this and must not fire after the destructor.
    if (_timer)
        _clock.cancelTimer(_timer);
}

// Starts again from the default configuration, so a second call replaces the certificates of the
// first. Each PUT attempt reads _tls anew and picks up the change.
void UploadLogsService::setTrustAnchors(const QStringList& caFiles) {
    _tls = QSslConfiguration::defaultConfiguration();
    for (const QString& file : caFiles)
        _tls.addCaCertificates(file);
}

// May be called again: the old timer and the old listener go before new ones are made, so cycles
// are not started twice. The lifecycle events must be set before this call, since they are looked
// at only here.
void UploadLogsService::startLogUploadScheduler() {
    if (_timer)
        _clock.cancelTimer(_timer);
    scheduleHourly();
    _lifecycleListener.reset();
    if (_lifecycle) {
        auto run = whileAlive(LifeToken(_life), [this] { auto cycle = uploadPendingLogs(); });
        _lifecycleListener = _lifecycle->listen(run, run);
    }
    auto cycle = uploadPendingLogs();
}

void UploadLogsService::scheduleHourly() {
    _timer = _clock.startTimer(kPeriod, [this] {
        // The timer has fired, so its id is cleared before the next one is stored. Arming the next
        // hour before the cycle starts keeps the schedule independent of how the cycle ends.
        _timer = 0;
        scheduleHourly();
        auto cycle = uploadPendingLogs();
    });
}

std::optional<std::string> UploadLogsService::currentAppLogPath() {
    MyLogPrinter& printer = MyLogPrinter::get("APP", "APP_LOG");
    if (!printer.isReady())
        return std::nullopt;
    return printer.filePath();
}

std::optional<std::string> UploadLogsService::currentSipLogPath() {
    MyLogPrinter& printer = MyLogPrinter::get("SIP");
    if (!printer.isReady())
        return std::nullopt;
    return printer.filePath();
}

// Reading the ids can throw, which counts here as not being allowed to upload. The answer holds
// only for the start of the cycle; presignedUrlFor asks again for each file, because the user may
// sign out in between.
bool UploadLogsService::mayUpload() {
    if (!_backend || !_backend->isLoggedIn()) {
        Log::p("UploadLogsService: skipping upload cycle, user not logged in");
        return false;
    }
    try {
        if (!_backend->userId() || !_backend->customerId()) {
            Log::p(
                "UploadLogsService: skipping upload cycle, access token missing or has no "
                "userId/customerId");
            return false;
        }
    } catch (const std::exception& e) {
        Log::p(
            std::string("UploadLogsService: skipping upload cycle, unable to read access token: ") +
            e.what());
        return false;
    }
    return true;
}

// Gives nothing when no one is signed in, an id is absent or the token cannot be read. noteWriters
// then records nothing, and uploadKind holds back each file that has a recorded writer.
std::optional<std::string> UploadLogsService::signedInWriter() {
    if (!_backend || !_backend->isLoggedIn())
        return std::nullopt;
    try {
        const auto user = _backend->userId();
        const auto customer = _backend->customerId();
        if (!user || !customer)
            return std::nullopt;
        return *user + '\t' + *customer;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Adds one entry for each file and user. Two users who share a file leave two entries, and that is
// what later keeps the file from going up under either.
void UploadLogsService::noteWriters() {
    const auto writer = signedInWriter();
    if (!writer)
        return;
    PlainPreferences& preferences = _preferences ? *_preferences : *_memoryPreferences;
    std::vector<std::string> writers =
        preferences.getStringList(kWritersKey).value_or(std::vector<std::string>{});
    const std::string cutoff = dateText(toLocalDateTime(_clock.now() - kRetention));
    const auto before = writers.size();
    // An entry is dropped by the date in its file name, with the same retention that uploadKind
    // applies to the files, so ownership is not forgotten while the file could still be sent.
    std::erase_if(writers, [&](const std::string& entry) {
        return datePart(entry.substr(0, entry.find('\t'))) < cutoff;
    });
    bool changed = writers.size() != before;
    // A set, because the printers' current paths may already be among the active ones.
    std::set<std::string> files = MyLogPrinter::activeFilePaths();
    for (const auto& current : {currentAppLogPath(), currentSipLogPath()})
        if (current)
            files.insert(*current);
    for (const auto& path : files) {
        const std::string entry = writerEntry(baseName(path), *writer);
        if (std::find(writers.begin(), writers.end(), entry) == writers.end()) {
            writers.push_back(entry);
            changed = true;
        }
    }
    // This runs at each new file and each cycle, so the preferences are written only when an entry
    // came or went.
    if (changed)
        remember(preferences, kWritersKey, writers);
}

QCoro::Task<> UploadLogsService::uploadPendingLogs() {
    // Noted before anything else, also when a cycle is already running: the files being
    // written now are this user's, whatever is uploaded.
    noteWriters();
    if (_running) {
        Log::p("UploadLogsService: Upload already running");
        co_return;
    }
    // Set before the first co_await, so a second call made while this one is suspended already
    // sees it.
    _running = true;
    LifeToken token(_life);
    if (!mayUpload()) {
        _running = false;
        co_return;
    }
    try {
        Log::d("UploadLogsService: Starting log upload");
        // Rotating first closes the files of a finished hour, so that this cycle can already send
        // them. A rotation listener called from here starts another cycle, which finds _running
        // set and returns.
        auto rotation = MyLogPrinter::rotateAllIfNeeded();
        co_await rotation;
        // Returns without clearing _running, since the flag went with the object.
        if (!token.alive())
            co_return;
        // The listing runs through onLogWriter and captures no this, so it does not depend on the
        // service being alive. A folder that cannot be opened gives an empty list.
        auto listing = onLogWriter([folderOf = logEnvironment().supportFolder] {
            std::vector<std::string> files;
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(toPath(folderOf()), ec)) {
                std::error_code typeError;
                if (!entry.is_regular_file(typeError))
                    continue;
                const std::u8string path = entry.path().u8string();
                std::string text(path.begin(), path.end());
                const std::string base = baseName(text);
                // rfind with position 0 tests only the start of the name.
                if (base.rfind("APP_", 0) == 0 || base.rfind("SIP_", 0) == 0)
                    files.push_back(text);
            }
            return files;
        });
        std::vector<std::string> files = co_await listing;
        if (!token.alive())
            co_return;
        auto app = uploadKind(
            {"APP", currentAppLogPath(), "uploaded_app_logs", "last_uploaded_app_log"}, files);
        co_await app;
        if (!token.alive())
            co_return;
        auto sip = uploadKind(
            {"SIP", currentSipLogPath(), "uploaded_sip_logs", "last_uploaded_sip_log"}, files);
        co_await sip;
        if (!token.alive())
            co_return;
    } catch (const std::exception& e) {
        if (!token.alive())
            co_return;
        Log::printWrapped(std::string("Upload pending logs failed: ") + e.what());
    }
    // Also reached after a caught exception; otherwise one failure would block all later cycles.
    _running = false;
}

// Kind and files are taken by value, so they live in this frame while uploadOne, which holds a
// reference to kind, is awaited.
QCoro::Task<> UploadLogsService::uploadKind(Kind kind, std::vector<std::string> files) {
    LifeToken token(_life);
    PlainPreferences& preferences = _preferences ? *_preferences : *_memoryPreferences;
    const LocalDateTime now = toLocalDateTime(_clock.now());
    const std::string suffix = hourSuffix(now);
    // Base names of files that may still be written to: the current one, the active ones and the
    // name built for the present hour.
    std::set<std::string> excluded;
    if (kind.currentPath)
        excluded.insert(baseName(*kind.currentPath));
    for (const auto& active : MyLogPrinter::activeFilePaths())
        excluded.insert(baseName(active));
    excluded.insert(kind.name + suffix);

    std::vector<std::pair<std::string, std::string>> candidates;  // base name, path
    for (const auto& path : files) {
        const std::string base = baseName(path);
        if (base.rfind(kind.name + "_", 0) != 0 || excluded.count(base))
            continue;
        // Leaves out any other file that ends in the present hour's suffix, whatever stands
        // between the kind and the suffix.
        if (base.size() >= suffix.size() &&
            base.compare(base.size() - suffix.size(), suffix.size(), suffix) == 0)
            continue;
        candidates.emplace_back(base, path);
    }
    // Sorted by base name, so names that differ only in a zero-padded date go up oldest first.
    std::sort(candidates.begin(), candidates.end());

    std::vector<std::string> uploaded;
    // The older key holds a single name and is read only while no list has been saved. The save at
    // the end of this method writes the list, even an empty one, and the older key is not
    // consulted again.
    if (auto list = preferences.getStringList(kind.key)) {
        uploaded = *list;
    } else if (auto older = preferences.getString(kind.olderKey)) {
        uploaded.push_back(*older);
    }
    auto isUploaded = [&](const std::string& name) {
        return std::find(uploaded.begin(), uploaded.end(), name) != uploaded.end();
    };
    // On 20 June 2025 the cutoff is "2025_06_10": a file of 10 June still goes up, one of 9 June
    // is skipped.
    const std::string cutoff = dateText(toLocalDateTime(_clock.now() - kRetention));
    const std::vector<std::string> writers =
        preferences.getStringList(kWritersKey).value_or(std::vector<std::string>{});
    const std::optional<std::string> writer = signedInWriter();
    // A file written while another user was signed in holds their calls and names: it goes up
    // under them, when they are signed in, or (written by both) never. Files no signed-in user
    // wrote go up under whoever is signed in.
    auto writtenByOthers = [&](const std::string& base) {
        // The tab ends the name, so a file is not matched by an entry whose file name merely
        // begins the same way.
        const std::string prefix = base + '\t';
        return std::any_of(writers.begin(), writers.end(), [&](const std::string& entry) {
            return entry.rfind(prefix, 0) == 0 && (!writer || entry != writerEntry(base, *writer));
        });
    };
    std::vector<std::pair<std::string, std::string>> pending;
    for (const auto& [base, path] : candidates) {
        if (datePart(base) < cutoff) {
            Log::printWrapped("Skipping old " + kind.name + " file: " + base);
            continue;
        }
        if (isUploaded(base))
            continue;
        if (writtenByOthers(base)) {
            Log::printWrapped(
                kind.name +
                " file written while another user was signed in, not uploaded: " + base);
            continue;
        }
        pending.emplace_back(base, path);
    }
    // One file at a time. uploadOne catches its own exceptions, so a file that fails does not keep
    // the next from being tried.
    for (const auto& [base, path] : pending) {
        auto one = uploadOne(kind, path, base, uploaded);
        co_await one;
        if (!token.alive())
            co_return;
    }
    // The age test above already bars these files, so forgetting their names cannot send them
    // again, and the list stays bounded.
    std::erase_if(uploaded, [&](const std::string& name) { return datePart(name) < cutoff; });
    remember(preferences, kind.key, uploaded);
}

// Adds the name to uploaded only after a successful PUT. Each other outcome leaves it out, so the
// next cycle tries the file again. The references point into the frame of uploadKind, which awaits
// this call.
QCoro::Task<> UploadLogsService::uploadOne(const Kind& kind, std::string path, std::string name,
                                           std::vector<std::string>& uploaded) {
    LifeToken token(_life);
    const std::string& K = kind.name;
    try {
        if (std::find(uploaded.begin(), uploaded.end(), name) != uploaded.end()) {
            Log::printWrapped(K + " already uploaded: " + name);
            co_return;
        }
        auto sizing = onLogWriter([path] { return fileSize(path); });
        std::optional<uint64_t> size = co_await sizing;
        if (!token.alive())
            co_return;
        if (!size) {
            Log::printWrapped(K + " file missing: " + name);
            co_return;
        }
        if (*size == 0) {
            Log::printWrapped(K + " empty file skipped: " + name);
            co_return;
        }
        // Whole kilobytes, rounded down: 1,500 bytes are logged as 1 KB. It is the size on disk,
        // before the credentials are masked.
        Log::d("Uploading " + K + " file: " + name + " (" + std::to_string(*size / 1024) + " KB)");
        auto urlRequest = withTimeout(_clock, presignedUrlFor(name), kUrlTimeout);
        // Two layers: the outer optional is empty on a timeout, the inner one when the request
        // ended without a URL.
        std::optional<std::optional<std::string>> url = co_await urlRequest;
        if (!token.alive())
            co_return;
        // Caught at the end of this method, so a timeout is logged and the file waits for the next
        // cycle.
        if (!url)
            throw std::runtime_error("TimeoutException: presigned URL not received within 30 s");
        if (!*url || (*url)->empty()) {
            Log::printWrapped(K + " upload skipped (no signed URL, will retry): " + name);
            co_return;
        }
        auto put = uploadLogFile(path, **url);
        UploadResult result = co_await put;
        if (!token.alive())
            co_return;
        if (!result.success) {
            Log::printWrapped(K + " upload failed: " + name + " " + result.message);
            co_return;
        }
        uploaded.push_back(name);
        PlainPreferences& preferences = _preferences ? *_preferences : *_memoryPreferences;
        // Saved after each file rather than at the end of the cycle, so a cycle cut short does not
        // forget what it has already sent.
        remember(preferences, kind.key, uploaded);
        Log::d(K + " upload success: " + name);
    } catch (const std::exception& e) {
        if (!token.alive())
            co_return;
        Log::printWrapped("Unexpected " + K + " upload error: " + name + " " + e.what());
    }
}

QCoro::Task<std::optional<std::string>> UploadLogsService::presignedUrlFor(std::string name) {
    LifeToken token(_life);
    if (!_backend || !_backend->isLoggedIn()) {
        Log::printWrapped("Presigned URL skipped: user not logged in");
        co_return std::nullopt;
    }
    std::optional<std::string> userId, customerId;
    // An unreadable token leaves at least one id empty and is then handled like a token without
    // ids.
    try {
        userId = _backend->userId();
        customerId = _backend->customerId();
    } catch (...) {
    }
    if (!userId || !customerId) {
        Log::printWrapped(
            "Presigned URL skipped: access token missing userId/customerId (will retry): " + name);
        co_return std::nullopt;
    }
    // Both calls go to the same backend, even if setBackend is called while the credentials are
    // awaited.
    UploadLogsBackend* backend = _backend;
    auto credentials = backend->sipUserName();
    std::optional<std::string> sipId = co_await credentials;
    if (!token.alive())
        co_return std::nullopt;
    if (!sipId) {
        Log::printWrapped("Presigned URL skipped: SIP credentials unavailable");
        co_return std::nullopt;
    }
    // A failed request becomes an empty result, which uploadOne reports as a file to retry.
    try {
        auto request = backend->presignedUrl({*userId, *customerId, *sipId, name});
        std::optional<std::string> url = co_await request;
        co_return url;
    } catch (const std::exception& e) {
        Log::printWrapped(std::string("Error fetching in presigned URL: ") + e.what());
        co_return std::nullopt;
    }
}

QCoro::Task<UploadResult> UploadLogsService::uploadLogFile(std::string path, std::string url) {
    LifeToken token(_life);
    const std::string name = baseName(path);
    auto exists = onLogWriter([path] { return fileSize(path).has_value(); });
    if (!co_await exists)
        co_return UploadResult{false, "File not found"};
    if (!token.alive())
        co_return UploadResult{false, "Upload cancelled"};
    // Belongs to this call alone, so clearing its connections between attempts disturbs no other
    // request.
    auto network = std::make_unique<QNetworkAccessManager>();
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        const bool last = attempt == kAttempts;
        // Gives 2 s after the first attempt and 4 s after the second. The last attempt returns
        // before any wait.
        const Microseconds backoff = std::chrono::seconds(2 * attempt);
        Log::printWrapped("Upload attempt: " + std::to_string(attempt) + " " + name);
        try {
            // Read and masked anew for each attempt, so a file deleted during the wait ends as not
            // found.
            auto reading = onLogWriter([path] { return readForUpload(path); });
            std::optional<QByteArray> bytes = co_await reading;
            if (!token.alive())
                co_return UploadResult{false, "Upload cancelled"};
            if (!bytes)
                co_return UploadResult{false, "File not found"};
            // The signature covers the address as it was issued: keep its encoding untouched.
            QNetworkRequest request(
                QUrl::fromEncoded(QByteArray::fromStdString(url), QUrl::StrictMode));
            request.setHeader(QNetworkRequest::ContentTypeHeader,
                              QStringLiteral("application/octet-stream"));
            request.setSslConfiguration(_tls);
            QNetworkReply* reply = network->put(request, *bytes);
            // Shared with the timer's callback, as the QPointer is, so that a late callback
            // touches neither a dead frame nor a deleted reply.
            auto timedOut = std::make_shared<bool>(false);
            QPointer<QNetworkReply> watched(reply);
            const Clock::TimerId timer = _clock.startTimer(kPutTimeout, [watched, timedOut] {
                if (!watched)
                    return;
                *timedOut = true;
                // Aborting finishes the reply, which resumes the co_await below; the flag is what
                // tells this from other cancelled requests.
                watched->abort();
            });
            co_await reply;
            _clock.cancelTimer(timer);
            // Deletion waits for the event loop, so the reply can still be read below, where
            // nothing is awaited before its last use.
            reply->deleteLater();
            if (!token.alive())
                co_return UploadResult{false, "Upload cancelled"};
            // Looked at before the network error, because Qt reports HTTP answers such as 404 or
            // 503 as errors too. Without a valid status no HTTP answer arrived.
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            const std::string body = reply->readAll().toStdString();
            if (*timedOut) {
                Log::printWrapped("Upload timeout: " + name);
                if (last)
                    co_return UploadResult{false, "Upload timeout"};
                Log::printWrapped("Retrying timeout upload for " + name);
            } else if (status.isValid()) {
                const int code = status.toInt();
                if (code == 200 || code == 204) {
                    Log::printWrapped("Upload success: " + name +
                                      " StatusCode=" + std::to_string(code));
                    co_return UploadResult{true, ""};
                }
                Log::printWrapped("Upload failed " + std::to_string(code) + " " + name);
                // An answer below 500, such as 403, ends the upload at once, as repeating the same
                // request would hardly change it. A 503 is tried again until the last attempt.
                if (code < 500 || last)
                    co_return UploadResult{false, body};
                Log::printWrapped("Retrying upload for " + name);
            } else if (isSocketError(reply->error())) {
                const std::string error = reply->errorString().toStdString();
                Log::printWrapped("Socket exception: " + name + " " + error);
                if (last)
                    co_return UploadResult{false, error};
                Log::printWrapped("Retrying socket upload for " + name);
            } else {
                // Errors that are neither a timeout, an HTTP answer nor a socket error are not
                // retried.
                const std::string error = reply->errorString().toStdString();
                Log::printWrapped("Upload exception: " + name + " " + error);
                co_return UploadResult{false, error};
            }
        } catch (const std::exception& e) {
            Log::printWrapped("Upload exception: " + name + " " + e.what());
            co_return UploadResult{false, std::string(e.what())};
        }
        // Only a timeout, a server error or a socket error before the last attempt gets here.
        co_await delay(_clock, backoff);
        if (!token.alive())
            co_return UploadResult{false, "Upload cancelled"};
        // Drops the kept connections, so the next attempt opens a new one instead of reusing one
        // that may have broken.
        network->clearConnectionCache();
    }
    co_return UploadResult{false, "Unknown upload failure"};
}

}  // namespace vennari
