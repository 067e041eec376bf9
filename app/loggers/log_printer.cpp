/*
 * Keeps each named log in an hourly file: entries are buffered on the UI thread and appended to
 * disk by the log writer thread. An entry waits as pending text until the support folder is known,
 * then goes to the buffer, which leaves in batches with one counted write at a time; a finished
 * write sends what gathered meanwhile, and a failed batch returns to the buffer. When an entry
 * falls in another hour, the old file gets its remaining text before the path changes. Answers
 * from the writer come back through the event loop, so printer state is touched on one thread, and
 * the exit path blocks instead.
 */
#include "app/loggers/log_printer.h"

#include <QCoreApplication>
#include <filesystem>
#include <fstream>
#include <regex>
#include <system_error>

#include "app/core/state/delay.h"
#include "app/loggers/app_logger.h"
#include "app/loggers/log_console.h"
#include "app/loggers/log_environment.h"
#include "app/loggers/log_writer.h"
#include "platform/live_objects/live_objects.h"

namespace vennari {

namespace {
// Consulted when an entry is written and when the folder is asked for. Entries written while this
// is off are dropped, not kept as pending text.
bool& filesEnabled() {
    static bool enabled = true;
    return enabled;
}
}  // namespace
namespace {

namespace fs = std::filesystem;

// Backstop for text that arrives while a write is in flight; normally the end of that write sends
// it sooner.
constexpr Microseconds kDrainPeriod = std::chrono::milliseconds(500);
constexpr Microseconds kRetryDelay = std::chrono::milliseconds(50);
// 864,000 s / 86,400 s per day = 10 days since a file's last modification.
constexpr Microseconds kRetention = std::chrono::seconds(864'000);
constexpr int kCleanupEvery = 10'000;
constexpr int kFlushRounds = 20;

// Shared ownership lets jobs on the writer and the loop hold weak pointers: an answer that arrives
// after the list was cleared finds no printer and does nothing.
std::vector<std::shared_ptr<MyLogPrinter>>& instances() {
    static std::vector<std::shared_ptr<MyLogPrinter>> list;
    return list;
}

std::function<void()>& rotationListener() {
    static std::function<void()> listener;
    return listener;
}

std::function<void()>& newFileListener() {
    static std::function<void()> listener;
    return listener;
}

// Tells the listener, from the event loop, that a printer has begun a file.
void announceNewFile() {
    // Posted rather than called, so the listener runs after the printer has finished switching
    // files. It is looked up when the job runs, so a listener replaced in between gets the call.
    postToLoop([] {
        if (auto& listener = newFileListener())
            listener();
    });
}

// Goes up whenever the printers are destroyed, so that a holder of a printer's address can tell
// that it is stale.
uint64_t gGeneration = 0;

std::optional<platform::PackageInfo>& cachedPackageInfo() {
    static std::optional<platform::PackageInfo> info;
    return info;
}

// Goes through u8string so the bytes are read as UTF-8 on every platform; a path built from a
// plain std::string would use the platform's narrow encoding.
fs::path toPath(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string fromPath(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string joinPath(const std::string& folder, const std::string& name) {
    return fromPath(toPath(folder) / toPath(name));
}

// The name depends on the log and the time alone, so a restart that yields the same suffix appends
// to the existing file, under a second header.
std::string fileNameFor(std::string_view name, const LocalDateTime& local) {
    return std::string(name) + hourSuffix(local);
}

// Writer thread. Returns the error text, empty on success.
std::string appendToFile(const std::string& path, std::string_view text) {
    std::error_code ec;
    const fs::path file = toPath(path);
    // A failure to create the folder or the file is not returned here; it shows when the stream
    // below cannot be opened.
    if (!fs::exists(file, ec)) {
        if (file.has_parent_path())
            fs::create_directories(file.parent_path(), ec);
        // The user's own only (calls, names and numbers are in it), before a line is written.
        std::ofstream(file, std::ios::binary | std::ios::app);
        // Done at creation only; the mode of a file that already exists is left as it is.
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write,
                        fs::perm_options::replace, ec);
    }
    std::ofstream out(file, std::ios::binary | std::ios::app);
    if (!out)
        return std::string("cannot open ") + path + ": " + std::generic_category().message(errno);
    out.write(text.data(), std::streamsize(text.size()));
    out.flush();
    if (!out)
        return std::string("cannot write ") + path + ": " + std::generic_category().message(errno);
    return {};
}

// Writer thread.
std::vector<std::string> logsModifiedBefore(const std::string& folder, WallTime cutoff) {
    // A folder that is missing or cannot be read gives an empty list, not an error.
    std::vector<std::string> found;
    std::error_code ec;
    const fs::path dir = toPath(folder);
    if (!fs::is_directory(dir, ec))
        return found;
    // Never destroyed: the log writer's thread may still run a retention pass while the
    // process's statics are torn down at exit.
    static const std::regex& pattern = *new std::regex(R"((SIP|APP)_\d{4}_\d{2}_\d{2}(_\d{2})?)");
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        std::error_code typeError;
        if (!entry.is_regular_file(typeError))
            continue;
        const std::string base = fromPath(entry.path().filename());
        // A search, not a full match, so an extension may follow. The hour is optional: both
        // "APP_2024_01_02" and "APP_2024_01_02_15" qualify.
        if (!std::regex_search(base, pattern))
            continue;
        std::error_code statError;
        auto modified = fs::last_write_time(entry.path(), statError);
        // A file whose age cannot be read is left out of the list and so is kept.
        if (statError) {
            LogConsole::printNow("Error getting file stats for: " + base + " - " +
                                 statError.message());
            continue;
        }
        // The file clock may count from another epoch than the system clock, so the time is
        // converted before it is compared. A file modified exactly at the cutoff stays.
        auto modifiedSys = std::chrono::file_clock::to_sys(modified);
        if (std::chrono::time_point_cast<Microseconds>(modifiedSys) < cutoff)
            found.push_back(fromPath(entry.path()));
    }
    return found;
}

// Writer thread.
void deleteOldLogs(const std::vector<std::string>& files) {
    for (const auto& path : files) {
        const std::string base = fromPath(toPath(path).filename());
        // Stricter than the pattern used for listing: "old_APP_2024_01_02" is found by the search
        // but not deleted, since the name must begin with the prefix.
        if (base.rfind("APP_", 0) != 0 && base.rfind("SIP_", 0) != 0)
            continue;
        std::error_code ec;
        fs::remove(toPath(path), ec);
        if (ec) {
            LogConsole::printNow("MyLogPrinter Deleted Old Log: " + ec.message() + " " + path);
        } else {
            LogConsole::printNow("MyLogPrinter Deleted Old Log: " + path);
        }
    }
}

}  // namespace

MyLogPrinter::MyLogPrinter(Private, std::string name, std::string statementPrefix)
    : _name(std::move(name)), _statementPrefix(std::move(statementPrefix)) {}

// The prefix counts only in the call that creates the printer; later calls with the same name get
// the existing one and their prefix is ignored. The reference holds until resetForTesting().
MyLogPrinter& MyLogPrinter::get(const std::string& name, const std::string& statementPrefix) {
    auto& list = instances();
    for (auto& printer : list) {
        if (printer->_name == name)
            return *printer;
    }
    auto printer = std::make_shared<MyLogPrinter>(Private{}, name, statementPrefix);
    list.push_back(printer);
    // Answers come back through the event loop; before there is one, entries wait as pending
    // text and the folder is asked for by the first entry after it exists.
    if (QCoreApplication::instance())
        printer->requestFolder();
    return *printer;
}

void MyLogPrinter::requestFolder() {
    if (!filesEnabled())
        return;
    // Two flags with different lives: _folderAsked stays set, so write() does not ask again, while
    // _folderRequested lasts until the answer and keeps allIdle() false. With files disabled
    // neither is set, so the first entry after enabling asks.
    _folderAsked = true;
    _folderRequested = true;
    std::weak_ptr<MyLogPrinter> self = weak_from_this();
    const auto& environment = logEnvironment();
    // The functions are copied into the job, so the writer thread does not read the environment,
    // which may be replaced meanwhile.
    LogWriter::instance().post(
        [self, folderOf = environment.supportFolder, osVersionOf = environment.osVersion] {
            std::string folder, error, osVersion;
            try {
                folder = folderOf();
            } catch (const std::exception& e) {
                error = e.what();
                // An empty text means success to onFolder(), so an exception without a message
                // needs one. A failing OS version is no error; the header just goes without it.
                if (error.empty())
                    error = "support folder unavailable";
            }
            try {
                osVersion = osVersionOf();
            } catch (...) {
            }
            postToLoop([self, folder, error, osVersion] {
                if (auto printer = self.lock())
                    printer->onFolder(folder, error, osVersion);
            });
        });
}

// Settles the file and moves the pending text into it. On an error or an empty folder the printer
// stays unready and entries go on gathering as pending text; flushAllBlocking() asks for the
// folder once more.
void MyLogPrinter::onFolder(std::string folder, std::string error, std::string osVersion) {
    _folderRequested = false;
    if (_ready)
        return;  // already settled on the exit path
    if (!error.empty()) {
        Log::d("MyLogPrinter Error: " + error);
        return;
    }
    if (folder.empty())
        return;
    // Folder and OS version must be set before the path and the header are built from them.
    _folder = std::move(folder);
    _osVersion = std::move(osVersion);
    const LocalDateTime now = toLocalDateTime(logClock().now());
    _fileHour = now;
    _path = joinPath(_folder, fileNameFor(_name, now));
    std::string header = buildHeader(now);
    // For the application printer itself this entry lands in its own pending text.
    Log::d(_statementPrefix + "Application Log File Path: " + _path);
    // Set after the entry above: with the printer already ready, the application log's own entry
    // would reach the buffer ahead of the header.
    _ready = true;
    _buffer.append(header);
    _buffer.push_back('\n');
    _buffer.append(_pending);
    // Swapping with a temporary gives the memory back; clear() could keep the capacity for text
    // that is not used again.
    std::string().swap(_pending);
    requestWrite();
    announceNewFile();
    startRetention(false);
}

std::string MyLogPrinter::buildHeader(const LocalDateTime& now) {
    auto& cached = cachedPackageInfo();
    if (!cached) {
        try {
            cached = logEnvironment().packageInfo();
            // An empty answer takes the same path as an exception. Neither is cached, so this
            // header says "unknown" and the next file's header asks again.
            if (!cached)
                throw std::runtime_error("package information not available");
        } catch (const std::exception& e) {
            console(std::string("MyLogPrinter: unable to read package info for log header: ") +
                    e.what());
        }
    }
    const std::string version = cached ? cached->versionWithBuild() : "unknown";
    return "===== " + (_name.empty() ? std::string("LOG") : _name) + " LOG | Vennari " + version +
           " | " + platform::operatingSystemName() + " " + _osVersion + " | PID " +
           std::to_string(QCoreApplication::applicationPid()) + " | opened " + logTimestamp(now) +
           " =====";
}

void MyLogPrinter::write(std::string_view line) {
    write(line, toLocalDateTime(logClock().now()));
}

void MyLogPrinter::write(std::string_view line, const LocalDateTime& now) {
    write(StampedHead{}, line, now);
}

// The overload the others end in. An entry that waits as pending text goes to the file named when
// the folder arrives: logged at 09:59 and settled at 10:00, it lands in the ten o'clock file with
// its own stamp.
void MyLogPrinter::write(const StampedHead& head, std::string_view message,
                         const LocalDateTime& now) {
    if (!filesEnabled())
        return;
    try {
        if (!_ready) {
            _pending.append(head.view());
            _pending.append(message);
            _pending.push_back('\n');
            if (!_folderAsked && QCoreApplication::instance())
                requestFolder();
            return;
        }
        // Before the append, so that the first entry of a new hour opens the new file instead of
        // ending the old one.
        checkAndRotate(true, now);
        _buffer.appendLine(head, message);
        // Counts entries since the last cleanup or rotation, header and pending text excluded; the
        // 10,000th starts a retention pass and the count begins again.
        if (++_lineCount >= kCleanupEvery) {
            _lineCount = 0;
            startRetention(true);
        }
        requestWrite();
    } catch (const std::exception& e) {
        console(std::string("LogPrinter: Error buffering log entry ") + e.what());
    }
}

void MyLogPrinter::checkAndRotate(bool upload) {
    if (!_ready || !_fileHour)
        return;
    checkAndRotate(upload, toLocalDateTime(logClock().now()));
}

void MyLogPrinter::checkAndRotate(bool upload, const LocalDateTime& now) {
    if (!_ready || !_fileHour || _fileHour->sameHour(now))
        return;
    try {
        rotateTo(now, upload);
    } catch (const std::exception& e) {
        console(_statementPrefix + " Error rotating log file: " + e.what());
    }
}

// The order matters: submit() takes the path as it stands, so the old text must be submitted
// before _path changes, and the new header must be first in the emptied buffer.
void MyLogPrinter::rotateTo(const LocalDateTime& now, bool upload) {
    console(_statementPrefix + " Rotating log file from " + logTimestamp(*_fileHour) + " to " +
            logTimestamp(now));
    // The old file gets everything accepted so far; the writer keeps the order.
    if (!_buffer.empty()) {
        LogBuffer batch;
        batch.swap(_buffer);
        // Not counted, because a counted write may still be in flight: this batch's end must not
        // clear _writing on its behalf.
        submit(std::move(batch), false);
    }
    _fileHour = now;
    _path = joinPath(_folder, fileNameFor(_name, now));
    console(_statementPrefix + " New log file path: " + _path);
    _buffer.append(buildHeader(now));
    _buffer.push_back('\n');
    _lineCount = 0;
    requestWrite();
    announceNewFile();
    // The listener is told from the loop after an empty job has passed through the writer's queue,
    // behind the batch submitted above.
    if (upload) {
        // Once the writer has passed this point, the old file is complete.
        LogWriter::instance().post([] {
            postToLoop([] {
                if (auto& listener = rotationListener())
                    listener();
            });
        });
    }
    startRetention(false);
}

// Starts a write unless one is in flight. Without an application object there is no loop to bring
// the answer, so the text stays in the buffer.
void MyLogPrinter::requestWrite() {
    if (_buffer.empty() || !QCoreApplication::instance())
        return;
    if (_writing) {
        armDrainTimer();
        return;
    }
    _writing = true;
    LogBuffer batch;
    // Two swaps recycle memory: the batch takes the text, and the buffer takes the empty
    // allocation left by an earlier write.
    batch.swap(_buffer);
    _buffer.swap(_spare);
    submit(std::move(batch), true);
}

// Every batch counts in _inFlight, while `counted` marks the one that holds _writing. The batch
// travels back with the answer, for its memory on success and its text on failure.
void MyLogPrinter::submit(LogBuffer batch, bool counted) {
    ++_inFlight;
    std::weak_ptr<MyLogPrinter> self = weak_from_this();
    LogWriter::instance().post([self, path = _path, batch = std::move(batch), counted]() mutable {
        std::string error = appendToFile(path, batch.view());
        postToLoop([self, batch = std::move(batch), error = std::move(error), counted]() mutable {
            if (auto printer = self.lock())
                printer->onWritten(std::move(batch), std::move(error), counted);
        });
    });
}

// Clears _writing first, since the requestWrite() further down would otherwise only arm the timer.
// Text put back after a failure goes to the file that is current at the next try.
void MyLogPrinter::onWritten(LogBuffer batch, std::string error, bool counted) {
    --_inFlight;
    if (counted)
        _writing = false;
    if (!error.empty()) {
        // Behind anything that arrived meanwhile.
        _buffer.append(batch.view());
        Log::d("Error writing to log file: " + error);
    } else {
        // The spare must hold no text, as it becomes the next buffer. The larger allocation is
        // kept: a batch of 8,192 bytes replaces a spare of 4,096.
        batch.clear();
        if (batch.capacity() > _spare.capacity())
            _spare = std::move(batch);
    }
    // Text that arrived during a successful write goes at once; after a failure, the disk gets
    // a moment before the next try.
    if (!error.empty()) {
        scheduleRetry();
    } else {
        requestWrite();
    }
    // Taken out of the member before resuming, because a resumed flush() may wait again and add to
    // the list being walked.
    auto waiters = std::exchange(_writeWaiters, {});
    for (auto waiter : waiters)
        waiter.resume();
}

void MyLogPrinter::armDrainTimer() {
    writeAfter(&MyLogPrinter::_drainTimer, kDrainPeriod, &MyLogPrinter::armDrainTimer);
}

void MyLogPrinter::scheduleRetry() {
    writeAfter(&MyLogPrinter::_retryTimer, kRetryDelay, nullptr);
}

// Shared by the drain and retry timers. A nonzero id means armed, so repeated calls do not stack
// timers. `whileBuffered`, when given, re-arms as long as text remains.
void MyLogPrinter::writeAfter(uint64_t MyLogPrinter::*timer, Microseconds delay,
                              void (MyLogPrinter::*whileBuffered)()) {
    if (this->*timer)
        return;
    std::weak_ptr<MyLogPrinter> self = weak_from_this();
    // The printers outlive whatever runs now, and so do their timers: the first line to find the
    // writer busy, or a folder gone (a test's home), is not blamed for them.
    const live::ProcessWide processWide;
    this->*timer = logClock().startTimer(delay, [self, timer, whileBuffered] {
        auto printer = self.lock();
        if (!printer)
            return;
        (*printer).*timer = 0;
        // The id is zeroed before this, or arming the same timer again from here would return at
        // the guard above.
        printer->requestWrite();
        if (whileBuffered && !printer->_buffer.empty())
            ((*printer).*whileBuffered)();
    });
}

QCoro::Task<> MyLogPrinter::flush() {
    // Keeps the printer alive across the suspensions below, even if the list of printers is
    // cleared.
    auto self = shared_from_this();
    for (int round = 0; round < kFlushRounds; ++round) {
        if (_buffer.empty() && !_writing)
            co_return;
        // The write's answer comes through the event loop, so it cannot slip in between this
        // request and the wait that follows.
        requestWrite();
        WriteDone written{*this};
        co_await written;
        // Text with no write under way means the last one failed, as a success sends the rest at
        // once. If every round fails, the pauses add up to 20 × 50 ms = 1 s; the text then stays
        // in the buffer.
        if (!_buffer.empty() && !_writing)
            co_await delay(logClock(), kRetryDelay);
    }
    console(_statementPrefix + " flush gave up with " + std::to_string(_buffer.size()) +
            " chars still pending");
}

void MyLogPrinter::startRetention(bool periodic) {
    if (_folder.empty())
        return;
    // The cutoff, folder and prefix are fixed here and copied into the job, so the writer does not
    // touch the printer. `periodic` changes only what is reported.
    const WallTime cutoff = logClock().now() - kRetention;
    LogWriter::instance().post([folder = _folder, cutoff, periodic, prefix = _statementPrefix] {
        try {
            deleteOldLogs(logsModifiedBefore(folder, cutoff));
            if (periodic)
                LogConsole::printNow(prefix + " Periodic cleanup and log rotation completed");
        } catch (const std::exception& e) {
            LogConsole::printNow(
                prefix +
                (periodic ? " Error during periodic cleanup: " : " Error managing logs: ") +
                e.what());
        }
    });
}

// The same pass as startRetention(), but the caller can await its end. Failures go to the console
// and are not thrown to the caller.
QCoro::Task<> MyLogPrinter::manageLogs() {
    if (_folder.empty())
        co_return;
    const WallTime cutoff = logClock().now() - kRetention;
    try {
        auto cleanup = onLogWriter(
            [folder = _folder, cutoff] { deleteOldLogs(logsModifiedBefore(folder, cutoff)); });
        co_await cleanup;
    } catch (const std::exception& e) {
        console(_statementPrefix + " Error managing logs: " + e.what());
    }
}

// Goes by modification time, not by the date in the name, and deletes nothing. The folder is taken
// by value because the coroutine may outlive the caller's string.
QCoro::Task<std::vector<std::string>> MyLogPrinter::getLogsByDate(std::string folder,
                                                                  WallTime cutoff) {
    // A named awaitable: g++ 12 mishandles lambda temporaries inside co_await expressions.
    auto listing = onLogWriter([folder, cutoff] { return logsModifiedBefore(folder, cutoff); });
    std::vector<std::string> files = co_await listing;
    co_return files;
}

std::string MyLogPrinter::getFileName(std::string_view name, std::optional<WallTime> forDate) {
    return fileNameFor(name, toLocalDateTime(forDate.value_or(logClock().now())));
}

QCoro::Task<> MyLogPrinter::rotateAllIfNeeded() {
    // A copy, so the walk stays valid if the list changes during a rotation.
    auto printers = instances();
    for (auto& printer : printers) {
        if (!printer->_ready)
            continue;
        try {
            // False: the rotation listener is not called, as the caller learns of the end by
            // awaiting this coroutine.
            printer->checkAndRotate(false);
        } catch (const std::exception& e) {
            printer->console(printer->_statementPrefix + " rotateAllIfNeeded error: " + e.what());
        }
    }
    // An empty job runs behind the batches just submitted, so they have been attempted when the
    // caller resumes.
    auto barrier = onLogWriter([] {});
    co_await barrier;
}

std::set<std::string> MyLogPrinter::activeFilePaths() {
    std::set<std::string> paths;
    for (const auto& printer : instances()) {
        if (printer->_ready)
            paths.insert(printer->_path);
    }
    return paths;
}

void MyLogPrinter::setFilesEnabled(bool enabled) {
    filesEnabled() = enabled;
}

void MyLogPrinter::setRotationListener(std::function<void()> listener) {
    rotationListener() = std::move(listener);
}

void MyLogPrinter::setNewFileListener(std::function<void()> listener) {
    newFileListener() = std::move(listener);
}

// For the exit, where the event loop no longer delivers answers: folders are settled directly, and
// batches are posted without the usual way back through onWritten().
void MyLogPrinter::flushAllBlocking() {
    // Entries logged before the folder was known would be lost: settle the folder here.
    LogWriter::instance().sync();
    // By index, with the size read each time: onFolder() logs, which may register a printer and
    // reallocate the list.
    for (size_t i = 0; i < instances().size(); ++i) {
        auto printer = instances()[i];
        if (printer->_ready || printer->_pending.empty())
            continue;
        std::string folder, error, osVersion;
        try {
            folder = logEnvironment().supportFolder();
            osVersion = logEnvironment().osVersion();
        } catch (const std::exception& e) {
            error = e.what();
        }
        // Should the loop still deliver the answer to an earlier request, onFolder() finds the
        // printer ready and ignores it.
        printer->onFolder(folder, error, osVersion);
    }
    for (const auto& printer : instances()) {
        if (!printer->_ready || printer->_buffer.empty())
            continue;
        LogWriter::instance().post([path = printer->_path, batch = std::move(printer->_buffer)] {
            // A failed batch is not put back here, only reported on the console.
            if (std::string error = appendToFile(path, batch.view()); !error.empty()) {
                LogConsole::printNow("Error writing to log file: " + error);
            }
        });
        printer->_buffer.clear();
    }
    LogConsole::instance().handOver();
    LogWriter::instance().sync();
}

// Checks _inFlight besides _writing because a rotation's last batch shows only there. Pending text
// does not count, so a printer whose folder request failed is idle.
bool MyLogPrinter::allIdle() {
    if (!LogConsole::instance().idle())
        return false;
    for (const auto& printer : instances()) {
        if (printer->_folderRequested || printer->_writing || printer->_inFlight > 0 ||
            !printer->_buffer.empty()) {
            return false;
        }
    }
    return true;
}

// Waits for the writer before dropping the printers. References from get() end here, which the
// raised generation tells their holders; the listeners stay set.
void MyLogPrinter::resetForTesting() {
    LogWriter::instance().sync();
    instances().clear();
    cachedPackageInfo().reset();
    filesEnabled() = true;
    ++gGeneration;
}

uint64_t MyLogPrinter::generation() {
    return gGeneration;
}

// Goes straight to the console, not through Log, whose entries may come back to this printer while
// it is reporting its own failure.
void MyLogPrinter::console(const std::string& text) {
    LogConsole::instance().print(text);
}

}  // namespace vennari
