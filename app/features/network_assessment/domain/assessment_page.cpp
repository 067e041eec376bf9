/*
 * Prepares the assessment page and reads what it sends back. On the way out, a server chosen by
 * locale and a random session id are among the values written into the page template, escaped so
 * that they can stand inside its script. On the way back, a message's text is decoded into a typed
 * message or an error, and a progress message is reduced to a whole percentage. The functions keep
 * no state between calls.
 */
#include "app/features/network_assessment/domain/assessment_page.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <regex>

#include "app/utils/ascii_text.h"

namespace vennari::notes {

using Json = nlohmann::ordered_json;

namespace {

// The string's JSON text without its quotes.
std::string stringContents(const std::string& value) {
    // The dumped text begins and ends with a quote, which the cut removes: a"b is dumped as "a\"b"
    // and comes back as a\"b. The template has to supply the surrounding quotes.
    const std::string quoted = scriptSafeJson(Json(value));
    return quoted.substr(1, quoted.size() - 2);
}

// A missing key and a null both mean "no value" and are no error. wrongKind is only ever set, not
// cleared, so one flag can collect the result of several calls.
std::optional<std::string> optionalText(const Json& object, const char* key, bool& wrongKind) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string()) {
        wrongKind = true;
        return std::nullopt;
    }
    return it->get<std::string>();
}

}  // namespace

AssessmentTarget selectAssessmentServer(const std::string& locale,
                                        const AssessmentServers& servers) {
    static constexpr std::array<const char*, 22> kAmericas = {
        "_us", "_ca", "_mx", "_br", "_ar", "_cl", "_co", "_pe", "_ve", "_ec", "_gt",
        "_cu", "_bo", "_do", "_hn", "_py", "_sv", "_ni", "_cr", "_pa", "_uy", "_pr"};
    // The table is in lower case, so "en_US" must become "en_us" to match "_us". A locale that
    // matches no entry, such as "de_DE" or an empty one, gets the European server.
    const std::string text = ascii::lower(locale);
    for (const char* country : kAmericas)
        if (text.find(country) != std::string::npos)
            return {servers.americas, "US"};
    return {servers.europe, "Europe"};
}

// draw(n) must answer 0 to n-1, or the characters leave their ranges. Draws of 0, 1, 2, 25 and
// then 0, 9, 5, 3 give WFH_ABCZ_0953.
std::string makeAssessmentSessionId(const std::function<int(int)>& draw) {
    std::string id = "WFH_";
    for (int i = 0; i < 4; ++i)
        id += char('A' + draw(26));
    id += '_';
    for (int i = 0; i < 4; ++i)
        id += char('0' + draw(10));
    return id;
}

std::string scriptSafeJson(const Json& value) {
    // Invalid UTF-8 is replaced instead of throwing. Other non-ASCII characters stay as raw bytes,
    // which is why the line separators are matched by bytes below.
    const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // In JSON text these characters occur only inside strings, so the escapes keep it valid
        // and read back as the same characters. A value holding </script> can then not end the
        // script element around it.
        if (c == '<')
            out += "\\u003c";
        else if (c == '>')
            out += "\\u003e";
        else if (c == '&')
            out += "\\u0026";
        else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
                 (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            // U+2028 and U+2029 are three bytes each in UTF-8; the loop's own step passes the
            // first and this skips the other two.
            out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else
            out += c;
    }
    return out;
}

std::string fillAssessmentPage(const std::string& templateText,
                               const AssessmentPageValues& values) {
    // The first four fill the inside of quoted strings, while the rating is inserted as a whole
    // JSON value, with {} in place of null.
    const std::array<std::pair<std::string, std::string>, 5> fills = {{
        {"__SESSION_ID__", stringContents(values.sessionId)},
        {"__CODEBASE__", stringContents(values.target.codebase)},
        {"__TEST_LOCATION__", stringContents(values.target.location)},
        {"__VOIP_LINES__", stringContents(values.voipLines)},
        {"__CALL_RATING_PARAMS__",
         scriptSafeJson(values.ratingParams.is_null() ? Json::object() : values.ratingParams)},
    }};
    std::string out;
    out.reserve(templateText.size() + 512);
    size_t at = 0;
    while (at < templateText.size()) {
        bool replaced = false;
        // A quick test before the full comparisons. It relies on each placeholder starting with
        // two underscores; one that did not would never be filled.
        if (templateText.compare(at, 2, "__") == 0)
            for (const auto& [placeholder, value] : fills)
                if (templateText.compare(at, placeholder.size(), placeholder) == 0) {
                    // Only the template is scanned, not the inserted text, so a value that happens
                    // to contain __CODEBASE__ stays as it is.
                    out += value;
                    at += placeholder.size();
                    replaced = true;
                    break;
                }
        if (!replaced)
            out += templateText[at++];
    }
    return out;
}

// Sets either an error or a message. The type is filled in as soon as it is known, so it is also
// there when another key is at fault.
DecodedMessage decodeAssessmentMessage(const std::string& text, bool isText) {
    DecodedMessage decoded;
    if (!isText) {
        decoded.error = "message is not a JSON text";
        return decoded;
    }
    Json object;
    try {
        object = Json::parse(text);
    } catch (const std::exception& error) {
        decoded.error = error.what();
        return decoded;
    }
    if (!object.is_object()) {
        decoded.error = "message is not an object";
        return decoded;
    }
    bool wrongKind = false;
    const auto type = optionalText(object, "type", wrongKind);
    if (wrongKind) {
        decoded.error = "\"type\" is not a text";
        return decoded;
    }
    // A missing or null type becomes empty and, like an unknown one, yields OtherMessage instead
    // of an error.
    decoded.type = type.value_or("");
    AssessmentMessage message = OtherMessage{};
    if (decoded.type == "debug_log") {
        message = DebugLogMessage{optionalText(object, "message", wrongKind)};
    } else if (decoded.type == "assessment_error") {
        AssessmentErrorMessage error;
        error.message = optionalText(object, "message", wrongKind);
        error.url = optionalText(object, "url", wrongKind);
        message = error;
    } else if (decoded.type == "progress_update") {
        ProgressMessage progress;
        progress.progress = optionalText(object, "progress", wrongKind).value_or("");
        // A missing or null percent is left unset, which makes progressPercent look in the text
        // instead.
        if (auto it = object.find("percent"); it != object.end() && !it->is_null()) {
            if (it->is_number())
                progress.percent = it->get<double>();
            else
                wrongKind = true;
        }
        if (auto it = object.find("completed"); it != object.end() && !it->is_null()) {
            if (it->is_boolean())
                progress.completed = it->get<bool>();
            else
                wrongKind = true;
        }
        message = progress;
    } else if (decoded.type == "network_assessment_completed") {
        CompletedMessage completed;
        if (auto it = object.find("results"); it != object.end() && !it->is_null()) {
            if (it->is_object())
                completed.results = *it;
            else
                wrongKind = true;
        }
        message = completed;
    }
    // Checked once for all branches: one bad key rejects the whole message, as in a
    // progress_update whose percent is the text "40".
    if (wrongKind) {
        decoded.error = "a key of \"" + decoded.type + "\" holds a value of another kind";
        return decoded;
    }
    decoded.message = std::move(message);
    return decoded;
}

int progressPercent(const ProgressMessage& message) {
    if (message.percent) {
        // Cuts toward zero, so 5.9 counts as 5. The clamp keeps the value within what an int can
        // hold before the cast; it does not limit it to 0 to 100.
        const double value = std::trunc(*message.percent);
        if (!std::isfinite(value))
            return 0;
        return int(std::clamp(value, -1e9, 1e9));
    }
    static const std::regex kPercent("(\\d+)%");
    std::smatch match;
    // The first match counts: "45% of 90%" gives 45. Text without a percentage gives 0.
    if (std::regex_search(message.progress, match, kPercent)) {
        // Up to six digits always fit std::stoi, which would throw on a number too large for an
        // int.
        const std::string digits = match[1].str();
        // A run of digits too long for a percentage still means "all of it".
        return digits.size() > 6 ? 1'000'000 : std::stoi(digits);
    }
    return 0;
}

}  // namespace vennari::notes
