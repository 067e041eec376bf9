// Saving a voicemail's audio in the user's Downloads folder. The link comes from the service;
// only an https link is fetched, and the file name is taken from the link's last path segment
// decoded and cleaned, so that nothing in the link can name a file outside the folder. UI
// thread; the download runs on the loop through the network stack.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

namespace vennari {

struct VoicemailDownloadSettings {
    // The Downloads folder; none when the platform has none.
    std::function<std::optional<std::string>()> downloadsDir;
    // Further certificate authorities to trust, PEM (tests' loopback servers).
    std::vector<std::string> extraCaCertificatesPem;
};

// The platform's Downloads folder.
VoicemailDownloadSettings defaultVoicemailDownloadSettings();

// The last path segment of the link decoded, without "/", "\", "..", control characters and
// the characters Windows refuses in names, then "_", the milliseconds and the segment's
// extension; "voicemail" when nothing of the name is left.
std::string voicemailFileName(const std::string& url, int64_t epochMilliseconds);

// GETs the link and writes the body into the folder; the full path of the file. Throws
// std::runtime_error ("Failed to download file", "Only https links can be downloaded", ...).
QCoro::Task<std::string> downloadVoicemail(std::string url, VoicemailDownloadSettings settings,
                                           int64_t epochMilliseconds);

}  // namespace vennari
