// Call history and messages, store against raw SQLite on the same tables, in the same run:
//
//   CallsSave20k     20,000 calls saved in pages of 500 (one transaction each) into a new file
//   CallsRead20k     the 20,000 calls read newest first and converted to entities
//   MessagesSave100k 100,000 messages saved in pages of 500 into a new file
//   MessageSearch    the messages holding one word (100 of 100,000), any letter case, newest
//                    first, as entities; the raw side runs the same index look-up by hand, and
//                    RawMessageScan the plain LIKE over every message that the index replaces
//
// Target: the store within 2x of raw SQLite; a search under 20 ms on 100,000 messages.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QTemporaryDir>
#include <filesystem>

#include "app/app_storage/calls/call_storage/models/r_call.h"
#include "app/app_storage/messages/models/r_thread.h"
#include "app/app_storage/object_db/database.h"
#include "app/entities/models/call.h"
#include "app/entities/models/sms_message.h"

namespace vennari {
namespace {

using storage::Database;
using storage::Statement;
using storage::Timestamp;

// Times saving, reading and searching calls and messages through the object store and through
// hand-written SQLite statements. Records are generated from their index as entities and then
// converted, so both sides of a pair get equal rows. The save benchmarks recreate their file in
// each pass with the clock stopped, while the read and search benchmarks share files that are
// filled once on first use. bindCall and bindMessage write columns by position and the raw readers
// take them back in the same order, so a change to either schema has to be followed in both
// places.
constexpr int kCalls = 20000;
// Must divide both totals, because the loops save whole pages: 20,000 / 500 = 40 and 100,000 / 500
// = 200. A remainder would not be saved, yet would be counted in the items reported.
constexpr int kPage = 500;
constexpr int kMessages = 100000;
// Each topic word falls in 100,000 / 1,000 = 100 messages. The value has to stay above 972, the
// topic that kSearched names, and must not pass 26 * 26 * 26 = 17,576, where topic() starts to
// repeat words.
constexpr int kTopics = 1000;

QTemporaryDir& historyScratch() {
    static QTemporaryDir dir;
    return dir;
}

std::string scratchFile(const std::string& name) {
    return historyScratch().filePath(QString::fromStdString(name)).toStdString();
}

// In WAL mode SQLite keeps a log and a shared index beside the database, and a log left by a
// deleted file must not meet a new file of the same name. Removing a file that does not exist is
// no error.
void removeFile(const std::string& path) {
    for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(path + suffix);
}

Timestamp micros(int64_t value) {
    return Timestamp(std::chrono::microseconds(value));
}

// Call 0 is the newest and each next one is a second older, so the vector is already in the order
// the read benchmarks ask for. The offset is widened to 64 bits because 19,999 * 1,000,000 does
// not fit an int. Calls 0, 7, 14 and so on are missed, every third is recorded, and the contacts
// repeat after 900. Call 5 has the caller +15551000005.
std::vector<RCall> historyCalls() {
    std::vector<RCall> calls;
    calls.reserve(kCalls);
    for (int i = 0; i < kCalls; ++i) {
        Call c;
        c.callId = "call-" + std::to_string(i);
        c.id = "user-call-" + std::to_string(i);
        c.typeName = "external";
        c.status = i % 7 ? "COMPLETED" : "MISSED";
        c.direction = i % 2 ? "INBOUND" : "OUTBOUND";
        c.isRecorded = i % 3 == 0;
        c.duration = i % 600;
        // Pages arrive newest first, as the service sends them.
        c.createdAt = micros(1'700'000'000'000'000 - int64_t(i) * 1'000'000);
        c.callerPhoneNumber = "+1555" + std::to_string(1000000 + i);
        c.calleePhoneNumber = "+14155550188";
        c.contactMapping = ContactMapping{"contact-" + std::to_string(i % 900), "Contact Name"};
        c.userId = "user-1";
        c.callerName = "Caller";
        c.calleeName = "Callee";
        c.deviceType = "softphone";
        calls.push_back(toRCall(c));
    }
    return calls;
}

std::shared_ptr<Database> openCalls(const std::string& path) {
    return Database::open({path, {&RCall::schema().info()}, 2, {}});
}

void CallsSave20kStore(benchmark::State& state) {
    const auto calls = historyCalls();
    for (auto _ : state) {
        // Deleting and creating the file is kept out of the time. Starting from a new file also
        // keeps each pass on inserts; with the old file the second pass would update the rows of
        // the first.
        state.PauseTiming();
        removeFile(scratchFile("calls_store.db"));
        auto db = openCalls(scratchFile("calls_store.db"));
        state.ResumeTiming();
        for (int page = 0; page < kCalls / kPage; ++page) {
            // Page 3 holds calls 1,500 to 1,999. The page is copied out while the clock runs, so
            // the copy counts towards the store's time.
            const std::vector<RCall> slice(calls.begin() + page * kPage,
                                           calls.begin() + (page + 1) * kPage);
            db->write([&] { db->addAll(slice); });
        }
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(CallsSave20kStore)->Unit(benchmark::kMillisecond);

// An absent value is stored as null, which textAt turns back into an empty optional.
void bindText(Statement& s, int index, const std::optional<std::string>& text) {
    if (text)
        s.bind(index, std::string_view(*text));
    else
        s.bindNull(index);
}
// The same for numbers, with realAt as the reading side.
void bindReal(Statement& s, int index, const std::optional<double>& value) {
    if (value)
        s.bind(index, *value);
    else
        s.bindNull(index);
}

// Every column of RCall in schema order, as the hand-written layer binds it.
void bindCall(Statement& s, const RCall& c) {
    // Parameters count from 1. The fields up to createdAt take 1 to 8, the two phone numbers 9 and
    // 10, recordingDuration 11, the thirteen texts 12 to 24 and consentGranted 25. Insert and
    // update share these positions; the row id of an update comes after them and is bound by the
    // caller.
    int i = 1;
    s.bind(i++, std::string_view(c.callId));
    s.bind(i++, std::string_view(c.id));
    s.bind(i++, std::string_view(c.typeName));
    s.bind(i++, std::string_view(c.status));
    s.bind(i++, std::string_view(c.direction));
    s.bind(i++, int64_t(c.isRecorded));
    bindReal(s, i++, c.duration);
    s.bind(i++, int64_t(c.createdAt.time_since_epoch().count()));
    for (const auto* text : {&c.callerPhoneNumber, &c.calleePhoneNumber})
        bindText(s, i++, *text);
    bindReal(s, i++, c.recordingDuration);
    for (const auto* text :
         {&c.contactId, &c.contactName, &c.transcribedText, &c.userId, &c.answeredAt, &c.callerName,
          &c.calleeName, &c.queueName, &c.interactionId, &c.deviceType, &c.phoneType, &c.categoryId,
          &c.category})
        bindText(s, i++, *text);
    // Keeps three states apart: no answer is null, and a given answer is 0 or 1.
    if (c.consentGranted)
        s.bind(i++, int64_t(*c.consentGranted));
    else
        s.bindNull(i++);
}

// Does an upsert by hand: look up the call id, update the row if found, insert it otherwise, with
// one transaction per page. The file is new and the ids are distinct, so in this data each call
// ends up inserted, but the look-up is still paid for.
void CallsSave20kRaw(benchmark::State& state) {
    const auto calls = historyCalls();
    const storage::TypeSql& sql = RCall::schema().info().sql;
    const int columns = static_cast<int>(sql.columns.size());
    for (auto _ : state) {
        state.PauseTiming();
        const std::string path = scratchFile("calls_raw.db");
        removeFile(path);
        openCalls(path).reset();  // the store makes the tables
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        storage::execute(db, "PRAGMA journal_mode = WAL");
        // In WAL mode NORMAL leaves the syncing to checkpoints, so the 40 commits do not each wait
        // for the disk. The setting belongs to the connection and has to be made again after each
        // open.
        storage::execute(db, "PRAGMA synchronous = NORMAL");
        {
            // The statements sit in a block of their own so that they are finalised before
            // sqlite3_close, which refuses to close a connection that still has prepared
            // statements. The clock starts after they are prepared and stops before they are
            // destroyed.
            Statement find(db, sql.selectIdByKey);
            Statement insert(db, sql.insert);
            Statement update(db, sql.update);
            state.ResumeTiming();
            for (int page = 0; page < kCalls / kPage; ++page) {
                storage::execute(db, "BEGIN IMMEDIATE");
                for (int k = page * kPage; k < (page + 1) * kPage; ++k) {
                    const RCall& c = calls[static_cast<size_t>(k)];
                    find.bind(1, std::string_view(c.callId));
                    std::optional<int64_t> existing;
                    if (find.step())
                        existing = find.int64(0);
                    find.reset();
                    Statement& row = existing ? update : insert;
                    bindCall(row, c);
                    // The update has one parameter more than the insert, the row to change.
                    // Binding it on the insert would be out of range.
                    if (existing)
                        row.bind(columns + 1, *existing);
                    row.run();
                    row.reset();
                }
                storage::execute(db, "COMMIT");
            }
            state.PauseTiming();
        }
        sqlite3_close(db);
        // The clock must be running when the pass ends: the next pass begins by pausing it, and
        // the library stops it itself after the last one.
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(CallsSave20kRaw)->Unit(benchmark::kMillisecond);

// Filled in one transaction on first use and then shared by both read benchmarks, which ask for it
// ahead of their loops. The store that fills it goes out of scope inside the lambda, so the
// benchmarks read through connections of their own.
const std::string& callsFile() {
    static const std::string path = [] {
        const std::string file = scratchFile("calls_read.db");
        auto db = openCalls(file);
        const auto calls = historyCalls();
        db->write([&] { db->addAll(calls); });
        return file;
    }();
    return path;
}

void CallsRead20kStore(benchmark::State& state) {
    auto db = openCalls(callsFile());
    auto newestFirst = db->query<RCall>(storage::Query().sortBy("createdAt", false));
    for (auto _ : state) {
        std::vector<Call> entities;
        entities.reserve(kCalls);
        for (const RCall& record : newestFirst.toVector())
            entities.push_back(record.toEntity());
        benchmark::DoNotOptimize(entities);
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(CallsRead20kStore)->Unit(benchmark::kMillisecond);

std::optional<std::string> textAt(Statement& s, int column) {
    if (s.isNull(column))
        return std::nullopt;
    return s.text(column);
}
std::optional<double> realAt(Statement& s, int column) {
    if (s.isNull(column))
        return std::nullopt;
    return s.real(column);
}

void CallsRead20kRaw(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open(callsFile().c_str(), &db);
    // The order is appended to the schema's own select text, so the columns arrive as the store
    // would read them. _id settles equal times; the generated calls have none, being a second
    // apart.
    Statement rows(db,
                   RCall::schema().info().sql.selectAll + " ORDER BY \"createdAt\" DESC, _id ASC");
    for (auto _ : state) {
        std::vector<Call> entities;
        entities.reserve(kCalls);
        while (rows.step()) {
            RCall c;
            // Result columns count from 0 and the fields of the record start at 1, so the
            // positions run from 1 to 25 just as in bindCall. Reading a field out of turn would
            // shift all that follow.
            int i = 1;
            c.callId = rows.text(i++);
            c.id = rows.text(i++);
            c.typeName = rows.text(i++);
            c.status = rows.text(i++);
            c.direction = rows.text(i++);
            c.isRecorded = rows.int64(i++) != 0;
            c.duration = realAt(rows, i++);
            c.createdAt = micros(rows.int64(i++));
            c.callerPhoneNumber = textAt(rows, i++);
            c.calleePhoneNumber = textAt(rows, i++);
            c.recordingDuration = realAt(rows, i++);
            for (auto* text :
                 {&c.contactId, &c.contactName, &c.transcribedText, &c.userId, &c.answeredAt,
                  &c.callerName, &c.calleeName, &c.queueName, &c.interactionId, &c.deviceType,
                  &c.phoneType, &c.categoryId, &c.category})
                *text = textAt(rows, i++);
            // A null leaves consentGranted empty, which is not the same as a stored 0 for false.
            if (!rows.isNull(i))
                c.consentGranted = rows.int64(i) != 0;
            entities.push_back(c.toEntity());
        }
        rows.reset();
        benchmark::DoNotOptimize(entities);
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
    sqlite3_close(db);
}
BENCHMARK(CallsRead20kRaw)->Unit(benchmark::kMillisecond);

// --- Messages ---

std::string topic(int k) {
    // k is written as three letters in base 26, lowest digit first. For 972: 972 % 26 = 10 gives
    // k, 972 / 26 = 37, 37 % 26 = 11 gives l, and 37 / 26 = 1 gives b, so the word is topicklb.
    // All words have the same length, so none is contained in another.
    std::string word = "topic";
    for (int i = 0; i < 3; ++i) {
        word += static_cast<char>('a' + k % 26);
        k /= 26;
    }
    return word;
}

// Message i goes to thread i % 2000, which makes 50 messages a thread, and mentions topic i %
// 1000. Times rise by a second, so the last message is the newest, the reverse of historyCalls().
// The reference number at the end makes each text different.
std::vector<RMessage> messages() {
    std::vector<RMessage> out;
    out.reserve(kMessages);
    for (int i = 0; i < kMessages; ++i) {
        SmsMessage m;
        m.messageId = "msg-" + std::to_string(i);
        m.threadId = "thread-" + std::to_string(i % 2000);
        m.userId = "user-1";
        m.message = "Hello, following up on " + topic(i % kTopics) +
                    " as we discussed; call me back when you can (ref " + std::to_string(i) + ")";
        m.messageDate = micros(1'700'000'000'000'000 + int64_t(i) * 1'000'000);
        m.messageTime = m.messageDate;
        m.isRead = true;
        m.contactName = "Contact";
        out.push_back(toRMessage(m));
    }
    return out;
}

std::shared_ptr<Database> openMessages(const std::string& path) {
    return Database::open({path, {&RMessage::schema().info()}, 0, {}});
}

// Fills parameters 1 to 13 in schema order: four texts, the two times at 5 and 6, name and
// paginationId, isRead at 9, then four optional texts. rawMessage reads the same sequence.
void bindMessage(Statement& s, const RMessage& m) {
    int i = 1;
    for (const std::string* text : {&m.messageId, &m.threadId, &m.userId, &m.message})
        s.bind(i++, std::string_view(*text));
    s.bind(i++, int64_t(m.messageDate.time_since_epoch().count()));
    s.bind(i++, int64_t(m.messageTime.time_since_epoch().count()));
    bindText(s, i++, m.name);
    bindText(s, i++, m.paginationId);
    s.bind(i++, int64_t(m.isRead));
    for (const auto* text : {&m.authorType, &m.contactId, &m.contactName, &m.reactionsJson})
        bindText(s, i++, *text);
}

void MessagesSave100kStore(benchmark::State& state) {
    const auto all = messages();
    for (auto _ : state) {
        // A new file for each pass means 100,000 inserts, not updates of the previous pass's rows.
        // The slices and the saves below are timed.
        state.PauseTiming();
        removeFile(scratchFile("messages_store.db"));
        auto db = openMessages(scratchFile("messages_store.db"));
        state.ResumeTiming();
        for (int page = 0; page < kMessages / kPage; ++page) {
            const std::vector<RMessage> slice(all.begin() + page * kPage,
                                              all.begin() + (page + 1) * kPage);
            db->write([&] { db->addAll(slice); });
        }
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}
// With a fixed count the library makes no trial runs, so the messages are saved three times per
// repetition.
BENCHMARK(MessagesSave100kStore)->Unit(benchmark::kMillisecond)->Iterations(3);

// Follows the steps of CallsSave20kRaw with the message id as the key. The inserts fire the
// triggers that the store set up, so this side also pays for keeping the search index up to date.
void MessagesSave100kRaw(benchmark::State& state) {
    const auto all = messages();
    const storage::TypeSql& sql = RMessage::schema().info().sql;
    const int columns = static_cast<int>(sql.columns.size());
    for (auto _ : state) {
        state.PauseTiming();
        const std::string path = scratchFile("messages_raw.db");
        removeFile(path);
        openMessages(path).reset();  // the store makes the tables, the index and its triggers
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        storage::execute(db, "PRAGMA journal_mode = WAL");
        storage::execute(db, "PRAGMA synchronous = NORMAL");
        {
            Statement find(db, sql.selectIdByKey);
            Statement insert(db, sql.insert);
            Statement update(db, sql.update);
            state.ResumeTiming();
            for (int page = 0; page < kMessages / kPage; ++page) {
                storage::execute(db, "BEGIN IMMEDIATE");
                for (int k = page * kPage; k < (page + 1) * kPage; ++k) {
                    const RMessage& m = all[static_cast<size_t>(k)];
                    find.bind(1, std::string_view(m.messageId));
                    std::optional<int64_t> existing;
                    if (find.step())
                        existing = find.int64(0);
                    find.reset();
                    Statement& row = existing ? update : insert;
                    bindMessage(row, m);
                    if (existing)
                        row.bind(columns + 1, *existing);
                    row.run();
                    row.reset();
                }
                storage::execute(db, "COMMIT");
            }
            // Pausing before the block ends keeps the finalising of the statements and the closing
            // of the connection out of the time.
            state.PauseTiming();
        }
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(MessagesSave100kRaw)->Unit(benchmark::kMillisecond)->Iterations(3);

// One database serves all three search benchmarks, so they look for the same word in the same
// rows. It is filled through the store on first use, before a timed loop begins.
const std::string& messagesFile() {
    static const std::string path = [] {
        const std::string file = scratchFile("messages_search.db");
        auto db = openMessages(file);
        const auto all = messages();
        db->write([&] { db->addAll(all); });
        return file;
    }();
    return path;
}

// This is topic 972, held by messages 972, 1,972 and so on up to 99,972. A replacement must be a
// word that topic() gives for a number below kTopics, or the searches would time an empty result.
const std::string kSearched = "TOPICKLB";  // capitals: the search ignores case

void MessageSearchStore(benchmark::State& state) {
    auto db = openMessages(messagesFile());
    size_t found = 0;
    for (auto _ : state) {
        std::vector<SmsMessage> entities;
        // The query is made and run anew on each pass, so building it is part of the time.
        for (const RMessage& record : db->query<RMessage>(messageSearchQuery(kSearched)).toVector())
            entities.push_back(record.toEntity());
        found = entities.size();
        benchmark::DoNotOptimize(entities);
    }
    // Printed beside the time as a check on the result: on this data the store, the raw index
    // look-up and the scan all have 100 messages to find.
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(MessageSearchStore)->Unit(benchmark::kMillisecond);

// Starts at 1 because the record's fields follow the row id in the select. Fields that may be null
// go through textAt; the rest are read directly.
RMessage rawMessage(Statement& s) {
    RMessage m;
    int i = 1;
    m.messageId = s.text(i++);
    m.threadId = s.text(i++);
    m.userId = s.text(i++);
    m.message = s.text(i++);
    m.messageDate = micros(s.int64(i++));
    m.messageTime = micros(s.int64(i++));
    m.name = textAt(s, i++);
    m.paginationId = textAt(s, i++);
    m.isRead = s.int64(i++) != 0;
    for (auto* text : {&m.authorType, &m.contactId, &m.contactName, &m.reactionsJson})
        *text = textAt(s, i++);
    return m;
}

// Runs both raw searches, which differ in their condition alone. The condition is pasted straight
// after the select text, so it must begin with a space, and it must use ?1 for the LIKE pattern.
void rawSearch(benchmark::State& state, const std::string& where, bool withPhrase) {
    sqlite3* db = nullptr;
    sqlite3_open(messagesFile().c_str(), &db);
    Statement rows(db, RMessage::schema().info().sql.selectAll + where +
                           " ORDER BY \"messageDate\" DESC, _id ASC");
    // The word is prepared in two forms, a pattern for LIKE and a phrase for the index's MATCH.
    // Both are made once, outside the timed loop.
    const std::string pattern = storage::likeSubstringPattern(kSearched);
    const std::string phrase = storage::trigramQuery(kSearched);
    size_t found = 0;
    for (auto _ : state) {
        rows.bind(1, std::string_view(pattern));
        // withPhrase has to agree with the condition: true when it contains ?2, false when it does
        // not, since binding a parameter the statement lacks is an error in SQLite.
        if (withPhrase)
            rows.bind(2, std::string_view(phrase));
        std::vector<SmsMessage> entities;
        while (rows.step())
            entities.push_back(rawMessage(rows).toEntity());
        rows.reset();
        found = entities.size();
        benchmark::DoNotOptimize(entities);
    }
    state.counters["found"] = static_cast<double>(found);
    sqlite3_close(db);
}

void MessageSearchRaw(benchmark::State& state) {
    // The inner select takes candidate row ids from the index, and LIKE then tests the text of the
    // message itself. LIKE ignores the case of ASCII letters, so the capitals still match. The
    // doubled backslash is a single one in the SQL, naming the escape character for the pattern.
    rawSearch(state,
              " WHERE \"message\" LIKE ?1 ESCAPE '\\' AND _id IN (SELECT rowid FROM "
              "\"RMessage.message.fts\" WHERE \"RMessage.message.fts\" MATCH ?2)",
              true);
}
BENCHMARK(MessageSearchRaw)->Unit(benchmark::kMillisecond);

void RawMessageScan(benchmark::State& state) {
    // With no index condition SQLite has to test the text of all 100,000 messages, since a pattern
    // that may match anywhere in the text gives an ordinary index no starting point.
    rawSearch(state, " WHERE \"message\" LIKE ?1 ESCAPE '\\'", false);
}
BENCHMARK(RawMessageScan)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vennari
