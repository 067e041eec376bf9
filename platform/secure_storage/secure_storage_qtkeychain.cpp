/*
 * Reads, writes and deletes secrets through QtKeychain, with one heap-allocated job per call. Each
 * call prepares its job with the key, connects to its finished signal and only then starts it; the
 * job deletes itself afterwards. When it finishes, the outcome is reduced to a Status, copied out
 * of the job and posted to the application's event loop, where the callback runs. A
 * QCoreApplication must therefore exist and its loop must run. Calls share nothing but the service
 * name, so several may be under way at once.
 */
#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QObject>

#include "platform/secure_storage/secure_storage.h"

namespace vennari::platform {

namespace {

SecureStorage::Status statusOf(QKeychain::Error error) {
    switch (error) {
        case QKeychain::NoError:
            return SecureStorage::Status::ok;
        case QKeychain::EntryNotFound:
            return SecureStorage::Status::notFound;
        case QKeychain::AccessDeniedByUser:
        case QKeychain::AccessDenied:
        case QKeychain::NoBackendAvailable:
        case QKeychain::NotImplemented:
            return SecureStorage::Status::unavailable;
        // Catches the remaining library errors, so a code not listed above is never taken for
        // success or for a missing entry.
        default:
            return SecureStorage::Status::failed;
    }
}

// A job may finish inside start(); callers are promised a later turn.
template <class F>
void later(F&& f) {
    // Queued even when already on the application's thread; a direct call there could run the
    // callback inside start().
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::forward<F>(f),
                              Qt::QueuedConnection);
}

class KeychainSecureStorage final : public SecureStorage {
public:
    explicit KeychainSecureStorage(QString service) : _service(std::move(service)) {}

    void read(const std::string& key, ReadDone done) override {
        auto* job = new QKeychain::ReadPasswordJob(_service);
        prepare(job, key);
        QObject::connect(
            job, &QKeychain::Job::finished, job,
            [done = std::move(done)](QKeychain::Job* finished) {
                // The cast holds because this handler is connected to a ReadPasswordJob only.
                auto* reader = static_cast<QKeychain::ReadPasswordJob*>(finished);
                ReadResult result;
                result.status = statusOf(reader->error());
                if (result.status == Status::ok) {
                    const QByteArray data = reader->binaryData();
                    // Taken with its length, so a secret may contain zero bytes.
                    result.value.assign(data.constData(), static_cast<size_t>(data.size()));
                } else {
                    result.error = reader->errorString().toStdString();
                }
                // Carries copies, not the job, which may be deleted before this runs.
                later([done, result = std::move(result)]() mutable { done(std::move(result)); });
            });
        job->start();
    }

    void write(const std::string& key, const std::string& value, WriteDone done) override {
        auto* job = new QKeychain::WritePasswordJob(_service);
        prepare(job, key);
        // Copies the bytes, so the caller's string need not outlive the call; the explicit length
        // keeps zero bytes.
        job->setBinaryData(QByteArray(value.data(), static_cast<qsizetype>(value.size())));
        finishWith(job, std::move(done));
        job->start();
    }

    void remove(const std::string& key, WriteDone done) override {
        auto* job = new QKeychain::DeletePasswordJob(_service);
        prepare(job, key);
        finishWith(job, std::move(done));
        job->start();
    }

private:
    static void prepare(QKeychain::Job* job, const std::string& key) {
        job->setAutoDelete(true);
        // Never keep a secret in a plain settings file when no keyring answers.
        job->setInsecureFallback(false);
        job->setKey(QString::fromStdString(key));
    }
    // The shared ending of write and remove, which report only a status and an error text. It must
    // be called before start(), or a job that finishes inside it would go unheard.
    static void finishWith(QKeychain::Job* job, WriteDone done) {
        QObject::connect(
            job, &QKeychain::Job::finished, job,
            [done = std::move(done)](QKeychain::Job* finished) {
                const Status status = statusOf(finished->error());
                std::string error =
                    status == Status::ok ? std::string() : finished->errorString().toStdString();
                later([done, status, error = std::move(error)] { done(status, error); });
            });
    }

    QString _service;
};

}  // namespace

std::unique_ptr<SecureStorage> makeSecureStorage(const std::string& service) {
    return std::make_unique<KeychainSecureStorage>(QString::fromStdString(service));
}

}  // namespace vennari::platform
