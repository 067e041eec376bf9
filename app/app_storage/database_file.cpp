/*
 * Finds, compacts and opens the app's database files. openDatabaseFile builds one config from the
 * spec, uses it for a compaction if the file is large and then for the open, and steps down on
 * failure: normal open, exclusive open, in-memory database, null. The user file skips the
 * in-memory step. Standard exceptions are reported through the StorageOutput callbacks and not
 * passed on, so callers learn of a failure from those lines or from a null result.
 */
#include "app/app_storage/database_file.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "app/loggers/app_logger.h"

namespace vennari {

StorageOutput StorageOutput::standard() {
    StorageOutput out;
    out.print = [](const std::string& line) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        // Flushed after each line so that the text isn't left in the stdio buffer if the process
        // ends abruptly.
        std::fflush(stdout);
    };
    out.log = [](const std::string& line) { Log::d(line); };
    out.mute = [](const std::string& line) { Log::p(line); };
    return out;
}

std::string databaseFolder(const std::string& appDocumentDir) {
    return (std::filesystem::path(appDocumentDir) / kDatabaseFolder).string();
}

// fileName comes without its extension, which is appended here; a name that already has one would
// get it twice.
std::string databasePath(const std::string& appDocumentDir, const std::string& fileName) {
    return (std::filesystem::path(databaseFolder(appDocumentDir)) / (fileName + kDatabaseExtension))
        .string();
}

// Divides by 1024 twice and writes the shortest text that reads back as the same double: 11010048
// bytes gives "10.5", and 12582912 bytes gives "12", which becomes "12.0".
std::string megabytesText(int64_t bytes) {
    const double megabytes = static_cast<double>(bytes) / 1024.0 / 1024.0;
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, megabytes);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    // The letter e is looked for as well, so that a number in exponent form doesn't get ".0" after
    // its exponent.
    if (text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

std::shared_ptr<storage::Database> openDatabaseFile(const DatabaseFileSpec& spec,
                                                    const std::string& appDocumentDir,
                                                    const StorageOutput& out,
                                                    const std::string& key) {
    try {
        storage::DatabaseConfig config;
        config.path = databasePath(appDocumentDir, spec.fileName);
        config.schema = spec.schema;
        config.schemaVersion = spec.schemaVersion;
        // Set before the compaction, since compact and open both work from this config.
        config.encryptionKey = key;

        // With an error_code, file_size reports a problem instead of throwing. A file that doesn't
        // exist yet sets ec, and the compaction is skipped.
        std::error_code ec;
        const auto length = std::filesystem::file_size(config.path, ec);
        // Strictly greater: with a threshold of 5242880, a file of exactly that size isn't
        // compacted.
        if (!ec && static_cast<int64_t>(length) > spec.compactAbove) {
            const std::string size = megabytesText(static_cast<int64_t>(length));
            if (spec.extra == DatabaseFileSpec::Extra::teammates)
                out.print("[TeammateStorage] Database size: " + size + "MB, attempting compaction");
            else if (spec.extra == DatabaseFileSpec::Extra::user)
                out.print("UserStorage: Attempting compaction (size: " + size + "MB)");
            else if (spec.extra == DatabaseFileSpec::Extra::contacts)
                out.mute("ContactStorage: Attempting compaction (size: " + size + "MB)");
            // Has a handler of its own, so a failed compaction is reported and the open below
            // still goes ahead.
            try {
                const bool compacted = storage::Database::compact(config);
                if (spec.extra == DatabaseFileSpec::Extra::teammates)
                    out.print("[TeammateStorage] Compaction successful");
                else if (spec.extra == DatabaseFileSpec::Extra::contacts)
                    out.mute(std::string("ContactStorage: Compaction ") +
                             (compacted ? "successful" : "skipped"));
            } catch (const std::exception& error) {
                out.print(spec.compactionText + error.what());
            }
        }
        if (spec.extra == DatabaseFileSpec::Extra::contacts)
            out.log("LocalDataStorage: Name: " + spec.fileName + kDatabaseExtension +
                    ", PATH: " + config.path);
        // If the open fails and there is no file, the error goes on to the outer handler. If the
        // file exists, one more open is tried in exclusive mode, and an error from that also
        // reaches the outer handler.
        try {
            return storage::Database::open(config);
        } catch (const std::exception& error) {
            // A full disk cannot take the log's shared-memory file: opened without it, what
            // the file holds is still shown, and saves fail (and say so) until space is freed.
            if (!std::filesystem::exists(config.path, ec))
                throw;
            config.exclusive = true;
            auto database = storage::Database::open(config);
            // Printed after the second open has succeeded, and quotes the error of the first.
            out.print("[AppStorage] " + spec.fileName + kDatabaseExtension +
                      " opened for this process alone after: " + error.what());
            return database;
        }
    } catch (const std::exception& error) {
        // C++ errors carry no stack trace; the line keeps its place for whoever reads the output.
        if (spec.extra == DatabaseFileSpec::Extra::contacts) {
            out.log(spec.errorText + error.what());
            out.mute(spec.stackText + "(not available)");
        } else {
            out.print(spec.errorText + error.what());
            out.print(spec.stackText + "(not available)");
        }
        // The user file is the exception: without its key (or with another one) it stays shut,
        // and its stand-in keeps no user at all.
        if (spec.extra == DatabaseFileSpec::Extra::user)
            return nullptr;
        return inMemoryDatabaseFor(spec, appDocumentDir);
    }
}

// Opens an in-memory database with the spec's schema, under a name made from the current time in
// milliseconds, such as "empty_1700000000000" plus the extension. It returns null if this fails
// too, so callers of openDatabaseFile have to check the result.
std::shared_ptr<storage::Database> inMemoryDatabaseFor(const DatabaseFileSpec& spec,
                                                       const std::string& appDocumentDir) {
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    try {
        return storage::Database::openInMemory(
            databasePath(appDocumentDir, "empty_" + std::to_string(millis)), spec.schema);
    } catch (const std::exception&) {
        return nullptr;
    }
}

}  // namespace vennari
