// MyLogPrinter: turns the entries of one logger into hourly files "<NAME>_YYYY_MM_DD_HH" in the
// per-user support folder. Entries are buffered on the loop and handed to the log writer
// thread in batches, one batch in flight per printer; a new file starts with the first entry
// of a new hour, and files not modified for ten days are deleted.
//
// One printer per name for the life of the process, created by get(). UI thread only.
#pragma once

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/loggers/log_buffer.h"
#include "app/loggers/log_time.h"

namespace vennari {

class MyLogPrinter : public std::enable_shared_from_this<MyLogPrinter> {
public:
    // The printer registered under `name`, created on first use; a later call with another
    // prefix returns the existing printer unchanged.
    static MyLogPrinter& get(const std::string& name, const std::string& statementPrefix = "");

    // Accepts one entry, without its line end. Never fails.
    void write(std::string_view line);
    // The same, for a caller that has just read the clock.
    void write(std::string_view line, const LocalDateTime& now);
    // The same for an entry of a head and a message, copied straight into the buffer.
    void write(const StampedHead& head, std::string_view message, const LocalDateTime& now);
    // Tries to bring the buffer onto disk: up to 20 rounds of writing.
    QCoro::Task<> flush();
    // Deletes log files of both kinds not modified for ten days.
    QCoro::Task<> manageLogs();
    // Log files in `folder` last modified before `cutoff`.
    static QCoro::Task<std::vector<std::string>> getLogsByDate(std::string folder, WallTime cutoff);
    // "<name>_YYYY_MM_DD_HH" for a local time (default: now).
    static std::string getFileName(std::string_view name,
                                   std::optional<WallTime> forDate = std::nullopt);
    // Moves every ready printer onto the current hour's file, without an upload; returns once
    // the old files hold everything written to them.
    static QCoro::Task<> rotateAllIfNeeded();
    // Full paths of the current files of all ready printers.
    static std::set<std::string> activeFilePaths();
    // Called after every rotation that may start an upload, once the old file is complete.
    static void setRotationListener(std::function<void()> listener);
    // Called on the event loop each time a printer begins a file (its first, or the next hour's).
    static void setNewFileListener(std::function<void()> listener);
    // Off: entries reach the console only, and no printer opens a file. A viewer window's
    // process turns it off first thing: the log files are the main window's.
    static void setFilesEnabled(bool enabled);

    // Exit path: hands every buffered text to the writer and waits until it is on disk.
    static void flushAllBlocking();
    // True when nothing is buffered, in flight or waiting for the folder, console included.
    static bool allIdle();
    // Forgets every printer (after waiting for the writer). Tests only.
    static void resetForTesting();
    // Changes at every reset, so that holders of a printer know to look it up again.
    static uint64_t generation();

    const std::string& name() const { return _name; }
    bool isReady() const { return _ready; }
    // The current file's full path; empty until ready.
    const std::string& filePath() const { return _path; }
    const std::string& folder() const { return _folder; }

private:
    struct Private {};

public:
    MyLogPrinter(Private, std::string name, std::string statementPrefix);

private:
    struct WriteDone {
        MyLogPrinter& printer;
        bool await_ready() const noexcept { return !printer._writing; }
        void await_suspend(std::coroutine_handle<> waiter) {
            printer._writeWaiters.push_back(waiter);
        }
        void await_resume() const noexcept {}
    };

    void requestFolder();
    void onFolder(std::string folder, std::string error, std::string osVersion);
    std::string buildHeader(const LocalDateTime& now);
    void checkAndRotate(bool upload);
    void checkAndRotate(bool upload, const LocalDateTime& now);
    void rotateTo(const LocalDateTime& now, bool upload);
    void requestWrite();
    void submit(LogBuffer batch, bool counted);
    void onWritten(LogBuffer batch, std::string error, bool counted);
    void armDrainTimer();
    void scheduleRetry();
    // Writes what is buffered once `delay` has passed, unless `timer` already waits to; then
    // `whileBuffered` (if given) runs when text is left in the buffer.
    void writeAfter(uint64_t MyLogPrinter::*timer, std::chrono::microseconds delay,
                    void (MyLogPrinter::*whileBuffered)());
    void startRetention(bool periodic);
    void console(const std::string& text);

    std::string _name;
    std::string _statementPrefix;
    std::string _folder;
    std::string _path;
    std::string _osVersion;
    LogBuffer _buffer;
    LogBuffer _spare;
    std::string _pending;
    std::optional<LocalDateTime> _fileHour;
    bool _ready = false;
    bool _folderRequested = false;
    bool _folderAsked = false;
    bool _writing = false;
    int _inFlight = 0;  // batches with the writer, including rotation hand-overs
    int _lineCount = 0;
    uint64_t _drainTimer = 0;
    uint64_t _retryTimer = 0;
    std::vector<std::coroutine_handle<>> _writeWaiters;
};

}  // namespace vennari
