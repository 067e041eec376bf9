#include "app/entities/models/historical_summary.h"

namespace vennari {

using namespace json_fields;

TranscribedSentence TranscribedSentence::fromJson(const Json& m) {
    return {optReal(m, "start"), optReal(m, "end"), optText(m, "text")};
}

Json TranscribedSentence::toJson() const {
    Json m = Json::object();
    m["start"] = orNull(start);
    m["end"] = orNull(end);
    m["text"] = orNull(text);
    return m;
}

TranscribedParagraph TranscribedParagraph::fromJson(const Json& m) {
    TranscribedParagraph p;
    p.end = optReal(m, "end");
    p.start = optReal(m, "start");
    p.speaker = optTruncated(m, "speaker");
    p.numWords = optTruncated(m, "num_words");
    if (const Json* s = find(m, "sentences")) {
        if (!s->is_array())
            throw JsonConversionError("\"sentences\": expected a list");
        std::vector<std::optional<TranscribedSentence>> list;
        for (const auto& e : *s) {
            if (e.is_null())
                list.emplace_back(std::nullopt);
            else
                list.emplace_back(TranscribedSentence::fromJson(e));
        }
        p.sentences = std::move(list);
    }
    return p;
}

Json TranscribedParagraph::toJson() const {
    Json m = Json::object();
    m["end"] = orNull(end);
    m["start"] = orNull(start);
    m["speaker"] = orNull(speaker);
    m["num_words"] = orNull(numWords);
    if (sentences) {
        Json list = Json::array();
        for (const auto& s : *sentences)
            list.push_back(s ? s->toJson() : Json(nullptr));
        m["sentences"] = std::move(list);
    } else {
        m["sentences"] = nullptr;
    }
    return m;
}

historical_summary::Contact historical_summary::Contact::fromJson(const Json& m) {
    return {optText(m, "firstName"), optText(m, "lastName")};
}

Json historical_summary::Contact::toJson() const {
    Json m = Json::object();
    m["firstName"] = orNull(firstName);
    m["lastName"] = orNull(lastName);
    return m;
}

Json Status::toJson() const {
    Json m = Json::object();
    m["value"] = orNull(value);
    return m;
}

HistoricalSummary HistoricalSummary::fromJson(const Json& m) {
    HistoricalSummary h;
    if (const Json* p = find(m, "paragraphs")) {
        if (!p->is_string())
            throw JsonConversionError("\"paragraphs\": expected a JSON text");
        Json list;
        try {
            list = Json::parse(p->get<std::string>());
        } catch (const Json::parse_error& e) {
            throw JsonConversionError(std::string("\"paragraphs\": ") + e.what());
        }
        if (!list.is_array())
            throw JsonConversionError("\"paragraphs\": expected a list");
        for (const auto& e : list) {
            if (!e.is_object())
                throw JsonConversionError("\"paragraphs\": expected maps");
            h.paragraphs.push_back(TranscribedParagraph::fromJson(e));
        }
    }
    if (const Json* s = optMap(m, "status"))
        h.status = Status{optText(*s, "value")};
    if (const Json* d = optMap(m, "direction"))
        h.direction = Status{optText(*d, "value")};
    if (const Json* c = optMap(m, "contact"))
        h.contact = historical_summary::Contact::fromJson(*c);
    if (const Json* a = optMap(m, "agent"))
        h.agent = historical_summary::Contact::fromJson(*a);
    h.summary = optText(m, "summary");
    h.vennariUserId = optText(m, "vennariUserId");
    h.id = optText(m, "id");
    h.localCallerIdNumber = optText(m, "localCallerIdNumber");
    h.remoteCallerIdNumber = optText(m, "remoteCallerIdNumber");
    h.recordingId = optText(m, "recordingId");
    h.duration = optInt(m, "duration");
    const auto created = m.find("createdAt");
    if (created == m.end() || created->is_null())
        h.createdAt = "null";
    else
        h.createdAt = created->is_string() ? created->get<std::string>() : created->dump();
    return h;
}

Json HistoricalSummary::toJson() const {
    Json m = Json::object();
    if (status)
        m["status"] = status->toJson();
    m["summary"] = orNull(summary);
    if (contact)
        m["contact"] = contact->toJson();
    if (agent)
        m["agent"] = agent->toJson();
    m["vennariUserId"] = orNull(vennariUserId);
    m["id"] = orNull(id);
    if (direction)
        m["direction"] = direction->toJson();
    m["localCallerIdNumber"] = orNull(localCallerIdNumber);
    m["remoteCallerIdNumber"] = orNull(remoteCallerIdNumber);
    m["recordingId"] = orNull(recordingId);
    m["duration"] = orNull(duration);
    m["createdAt"] = createdAt;
    Json list = Json::array();
    for (const auto& p : paragraphs)
        list.push_back(p.toJson());
    m["paragraphs"] = std::move(list);
    return m;
}

}  // namespace vennari
