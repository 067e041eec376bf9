/*
 * Reads a call's historical summary, with its transcript, from JSON and writes it back. The
 * summary's table drives the reading and hands four keys to hook functions, because their incoming
 * form differs from the member: two enumeration values wrapped in maps, a creation time of any
 * kind, and paragraphs packed as JSON inside a text. That inner list is parsed here and each entry
 * goes on to the paragraph's own table, whose sentences key holds the next level.
 */
#include "app/entities/models/historical_summary.h"

#include "app/entities/models/json_table.h"

namespace vennari {
namespace {

using namespace json_fields;
using namespace field;

const JsonTable<TranscribedSentence>& sentenceTable() {
    using S = TranscribedSentence;
    static const JsonTable<S> t =
        JsonTable<S>().add("start", &S::start).add("end", &S::end).add("text", &S::text);
    return t;
}

const JsonTable<TranscribedParagraph>& paragraphTable() {
    using P = TranscribedParagraph;
    static const JsonTable<P> t = JsonTable<P>()
                                      .add("end", &P::end)
                                      .add("start", &P::start)
                                      .add("speaker", &P::speaker, truncated)
                                      .add("num_words", &P::numWords, truncated)
                                      .add("sentences", &P::sentences);
    return t;
}

// The type is qualified because the namespace has another Contact, the entity.
const JsonTable<historical_summary::Contact>& summaryContactTable() {
    using C = historical_summary::Contact;
    static const JsonTable<C> t =
        JsonTable<C>().add("firstName", &C::firstName).add("lastName", &C::lastName);
    return t;
}

const JsonTable<Status>& statusTable() {
    static const JsonTable<Status> t = JsonTable<Status>().add("value", &Status::value);
    return t;
}

// An enumeration value arrives as a map holding its name.
template <std::optional<Status> HistoricalSummary::*member>
void readStatus(const Json& m, const char* key, HistoricalSummary& h) {
    // Without a map under the key the member is left as it was. The member pointer is a template
    // argument, so status and direction each get a plain function that fits the table's hook.
    if (const Json* s = optMap(m, key))
        h.*member = statusTable().read(*s);
}

// Arrives as a text holding a JSON list of maps; a list given directly fails.
void readParagraphs(const Json& m, const char* key, HistoricalSummary& h) {
    // With nothing under the key, paragraphs is left as it was.
    const Json* p = find(m, key);
    if (!p)
        return;
    if (!p->is_string())
        throw JsonConversionError("\"paragraphs\": expected a JSON text");
    Json list;
    try {
        // The text "[]" gives no paragraphs, but an empty text is not valid JSON and fails. The
        // parser's own error is turned into JsonConversionError, so bad text reaches the caller as
        // the same type as the other failures here.
        list = Json::parse(p->get<std::string>());
    } catch (const Json::parse_error& e) {
        throw JsonConversionError(std::string("\"paragraphs\": ") + e.what());
    }
    if (!list.is_array())
        throw JsonConversionError("\"paragraphs\": expected a list");
    for (const auto& e : list) {
        // One entry that is not a map, a null included, fails the whole summary instead of being
        // skipped.
        if (!e.is_object())
            throw JsonConversionError("\"paragraphs\": expected maps");
        h.paragraphs.push_back(TranscribedParagraph::fromJson(e));
    }
}

// Kept as text whatever its kind; "null" when absent.
void readCreatedAt(const Json& m, const char* key, HistoricalSummary& h) {
    // A text is taken as it is, since dump would put quotes around it; a number such as 1700000000
    // becomes "1700000000". Absence gives the four letters null, so testing createdAt for
    // emptiness does not detect it.
    const auto created = m.find(key);
    if (created == m.end() || created->is_null())
        h.createdAt = "null";
    else
        h.createdAt = created->is_string() ? created->get<std::string>() : created->dump();
}

// The 0 given for createdAt and paragraphs means no rules; it is there to reach the hook parameter
// after it.
const JsonTable<HistoricalSummary>& summaryTable() {
    using H = HistoricalSummary;
    static const JsonTable<H> t =
        JsonTable<H>()
            .add("status", &H::status, omitAbsent, readStatus<&H::status>)
            .add("summary", &H::summary)
            .add("contact", &H::contact, omitAbsent)
            .add("agent", &H::agent, omitAbsent)
            .add("vennariUserId", &H::vennariUserId)
            .add("id", &H::id)
            .add("direction", &H::direction, omitAbsent, readStatus<&H::direction>)
            .add("localCallerIdNumber", &H::localCallerIdNumber)
            .add("remoteCallerIdNumber", &H::remoteCallerIdNumber)
            .add("recordingId", &H::recordingId)
            .add("duration", &H::duration)
            .add("createdAt", &H::createdAt, 0, readCreatedAt)
            .add("paragraphs", &H::paragraphs, 0, readParagraphs);
    return t;
}

}  // namespace

TranscribedSentence TranscribedSentence::fromJson(const Json& m) {
    return sentenceTable().read(m);
}

Json TranscribedSentence::toJson() const {
    return sentenceTable().write(*this);
}

TranscribedParagraph TranscribedParagraph::fromJson(const Json& m) {
    return paragraphTable().read(m);
}

Json TranscribedParagraph::toJson() const {
    return paragraphTable().write(*this);
}

historical_summary::Contact historical_summary::Contact::fromJson(const Json& m) {
    return summaryContactTable().read(m);
}

Json historical_summary::Contact::toJson() const {
    return summaryContactTable().write(*this);
}

// Absent or empty parts are skipped and the space is added only once out has text, so an empty
// first name with "Lee" gives "Lee". Parts are not trimmed, unlike in CallUser::fullName.
std::string historical_summary::Contact::fullName() const {
    std::string out;
    for (const auto& part : {firstName, lastName})
        if (part && !part->empty())
            out += (out.empty() ? "" : " ") + *part;
    return out;
}

Json Status::toJson() const {
    return statusTable().write(*this);
}

HistoricalSummary HistoricalSummary::fromJson(const Json& m) {
    return summaryTable().read(m);
}

Json HistoricalSummary::toJson() const {
    return summaryTable().write(*this);
}

}  // namespace vennari
