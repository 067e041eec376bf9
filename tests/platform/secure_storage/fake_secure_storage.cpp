// The fake secure storage (fake_secure_storage.h), compiled once for the test executables that
// use it rather than in each of their units.
#include "tests/platform/secure_storage/fake_secure_storage.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <utility>

namespace vennari::test {

namespace {

// Queues the callback on the application's event loop, so it runs after the storage call has
// returned. A QCoreApplication must exist and its loop must turn, or no answer comes.
template <class F>
void later(F&& f) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::forward<F>(f),
                              Qt::QueuedConnection);
}

}  // namespace

void FakeSecureStorage::read(const std::string& key, ReadDone done) {
    // Counts attempts, including those that fail as unavailable.
    ++reads;
    ReadResult result;
    if (unavailable) {
        result.status = Status::unavailable;
        result.error = "no keyring";
    } else if (auto found = entries.find(key); found != entries.end()) {
        result.status = Status::ok;
        result.value = found->second;
    } else {
        result.status = Status::notFound;
    }
    // The result is fixed at the time of the call; a write made before the answer arrives does not
    // change it.
    later([done = std::move(done), result] { done(result); });
}

void FakeSecureStorage::write(const std::string& key, const std::string& value, WriteDone done) {
    ++writes;
    // Stored at once, so a read issued before this write is answered already finds the new value.
    if (!unavailable)
        entries[key] = value;
    const Status status = unavailable ? Status::unavailable : Status::ok;
    later([done = std::move(done), status] { done(status, {}); });
}

void FakeSecureStorage::remove(const std::string& key, WriteDone done) {
    // Availability is tested first so that a failing call erases nothing. erase() returns the
    // number of entries removed, and 0 becomes notFound.
    const Status status = unavailable          ? Status::unavailable
                          : entries.erase(key) ? Status::ok
                                               : Status::notFound;
    later([done = std::move(done), status] { done(status, {}); });
}

}  // namespace vennari::test
