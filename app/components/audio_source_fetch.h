// The kit's audio player plays a remote recording from a copy in the "audio_cache" folder of the
// application-support folder: the copy is fetched here through the network stack, with the
// system's authorities and the media service's own trust anchors, so that a player can say why a
// link does not play (the server's answer, a certificate, a connection) instead of leaving that to
// the media engine. UI thread.
#pragma once

#include <string>
#include <vector>

#include <QStringList>

#include <qcoro/qcorotask.h>

namespace vennari {

struct AudioSourceCopy {
    std::string file;   // the local copy; empty when the fetch failed
    std::string error;  // why, in words a user can act on; empty when fetched
};

// PEM files of further authorities that remote audio may be served under (the media service's
// certificate on a test world); replaces the ones set before. A file that cannot be read is
// logged and skipped.
void setAudioTrustAnchors(const QStringList& pemFiles);
// Those authorities as PEM texts, for what else fetches from the media service (a voicemail
// saved to the Downloads folder).
std::vector<std::string> audioTrustAnchorsPem();

// Where the copies go; empty restores the application-support folder's "audio_cache".
void setAudioCacheFolderForTesting(const QString& folder);

// The name of the copy of `url`: a short hash of the address without its query (a signed link
// changes its query, not its file), "_" and the address's last path segment cleaned to letters,
// digits, ".", "-" and "_" ("audio" when nothing is left).
std::string audioCopyName(const std::string& url);

// GETs an http or https `url` into the cache folder; the copy replaces an older one of the same
// name.
QCoro::Task<AudioSourceCopy> fetchAudioSource(std::string url);

}  // namespace vennari
