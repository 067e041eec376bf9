// The length of a local audio file, read by the media framework's discoverer on a worker thread
// so the UI thread never waits for the file. None when the file cannot be read as audio.
#pragma once

#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

namespace vennari::voicemail {

QCoro::Task<std::optional<double>> audioDurationSeconds(std::string path);

}  // namespace vennari::voicemail
