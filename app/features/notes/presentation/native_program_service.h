// The outside network-test program as the assessment uses it, over the pinned-program layer:
// found only in its fixed places and only as the copy matching the build's pinned SHA-256,
// downloaded into the user's Downloads folder (and checked against the same hash before it is
// kept), started detached. Without a pinned hash, or where the layer cannot start programs
// (Linux), it is not available. UI thread; owned by the notes session.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/features/notes/bloc/network_assessment_bloc.h"

class QNetworkAccessManager;

namespace vennari::platform {
class PinnedPrograms;
}

namespace vennari::notes {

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

    // The fixed places, in search order, under the user's profile folder.
    static std::vector<std::string> places(const std::string& userProfile);

private:
    std::unique_ptr<platform::PinnedPrograms> _programs;
    std::string _downloadUrl;
    std::string _pinned;
    std::unique_ptr<QNetworkAccessManager> _network;
};

}  // namespace vennari::notes
