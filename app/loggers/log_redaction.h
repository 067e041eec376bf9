// Secrets travel in the queries of addresses (codes, tokens, signatures of presigned URLs);
// the loggers write every absolute address without its query and fragment. Digest and bearer
// credentials of SIP and HTTP headers are masked in every copy of a log that leaves its file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vennari {

// The text with the query and fragment cut from every "scheme://..." address, or nothing when
// there was none to cut.
std::optional<std::string> withoutAddressQueries(std::string_view text);

// What a log call looks for in its text, in one pass: whether it holds `guard` (which has a
// dot) and whether it holds "://", without which withoutAddressQueries has nothing to cut.
struct LogTextMarks {
    bool guarded = false;
    bool address = false;
};
LogTextMarks logTextMarks(std::string_view text, std::string_view guard);

// The line with the credentials of an Authorization or Proxy-Authorization header replaced by
// "***" (the scheme stays, so a reader still sees what was sent).
std::string maskCredentials(std::string_view line);
// The same for every line of a text; the line ends stay as they were.
std::string maskCredentialsInLines(std::string_view text);

}  // namespace vennari
