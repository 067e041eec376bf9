// The outside network-test program as the assessment uses it, over the pinned-program layer:
// found only in its fixed places and only as the copy matching the build's pinned SHA-256,
// downloaded into a folder of the application's own (hashed as it arrives and put in place only
// when it matches, so no file the user put anywhere is ever written or removed), started
// detached. Without a pinned hash, or where the layer cannot start programs
// (Linux), it is not available. UI thread; owned by the notes session.
#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QSaveFile>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "app/features/network_assessment/bloc/network_assessment_bloc.h"

class QNetworkAccessManager;

namespace vennari::platform {
class PinnedPrograms;
}

namespace vennari::notes {

// The program as it arrives: written beside its place, hashed on the way, and put in place only
// when its hash is the pinned one; otherwise nothing at the place changes.
class PinnedDownloadFile {
public:
    PinnedDownloadFile(const QString& target, std::string pinnedSha256);
    // False when the place cannot be written.
    bool open();
    void write(const QByteArray& bytes);
    // Empty when the program is now at its place; else why not.
    std::string finish();

private:
    QSaveFile _file;
    QCryptographicHash _hash{QCryptographicHash::Sha256};
    std::string _pinned;
};

class NativeProgramService final : public NativeProgram {
public:
    // `downloadUrl` is the https address of the program; `pinnedSha256` its hash (hex).
    NativeProgramService(std::unique_ptr<platform::PinnedPrograms> programs,
                         std::string downloadUrl, std::string pinnedSha256);
    ~NativeProgramService() override;

    bool available() const override;
    QCoro::Task<bool> isRunning() override;
    std::optional<std::string> find() override;
    bool exists(const std::string& path) override;
    Started start(const std::string& path) override;
    QCoro::Task<Download> download(std::function<void(double)> progress) override;

    // The fixed places, in search order, under the user's profile folder; the application's
    // own download first.
    static std::vector<std::string> places(const std::string& userProfile);
    // Where a download goes: the application's own folder under the user's profile.
    static std::string downloadPlace(const std::string& userProfile);

private:
    std::unique_ptr<platform::PinnedPrograms> _programs;
    std::string _downloadUrl;
    std::string _pinned;
    std::unique_ptr<QNetworkAccessManager> _network;
};

}  // namespace vennari::notes
