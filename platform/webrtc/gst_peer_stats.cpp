// The connection's statistics: webrtcbin's, with the audio levels, energy and concealment its
// own lack taken from the meters on the send and receive paths.
#ifndef GST_USE_UNSTABLE_API
#define GST_USE_UNSTABLE_API
#endif
#include <gst/webrtc/webrtc.h>

#include "platform/webrtc/gst_generation.h"

#include "platform/webrtc/gst_support.h"
#include "platform/webrtc/gst_transceiver.h"

namespace vennari::webrtc {

namespace {

// Each dash is dropped and the character after it goes to upper case, so "packets-lost" becomes
// "packetsLost". A dash at the end just disappears.
std::string camelCase(const char* name) {
    std::string out;
    bool upper = false;
    for (const char* p = name; *p; ++p) {
        if (*p == '-') {
            upper = true;
            continue;
        }
        out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : *p;
        upper = false;
    }
    return out;
}

}  // namespace

// Asks webrtcbin for its statistics, turns each nested structure of the reply into one report,
// then adds what the meters know: first into the inbound reports, then as extra media-source and
// media-playout reports. The result is empty when the connection is closed or has no generation,
// before or after the wait.
QCoro::Task<std::vector<StatsReport>> GstPeerConnection::getStats() {
    std::vector<StatsReport> out;
    if (_closed || !_gen)
        co_return out;
    // The connection may be destroyed while the coroutine is suspended, so no member may be
    // touched after the co_await until this pointer has been checked.
    QPointer<GstPeerConnection> self(this);
    // This reference keeps the element alive until the request has been emitted, even if the
    // generation is dropped first. The lambda gives it back, so it must run exactly once.
    GstElement* webrtc = GST_ELEMENT(gst_object_ref(_gen->webrtc));
    gst::PromiseAwaiter awaiting(
        [webrtc](GstPromise* p) {
            // The null pad asks for the statistics of the whole element instead of those of a
            // single pad.
            g_signal_emit_by_name(webrtc, "get-stats", nullptr, p);
            gst_object_unref(webrtc);
        },
        &_gen->pending);
    auto reply = co_await std::move(awaiting);
    if (!self || _closed || !_gen)
        co_return out;
    // Without a reply the conversion is skipped, but the reports built from the meters below are
    // still delivered.
    if (reply) {
        gst_structure_foreach(
            reply.get(),
            [](GQuark field, const GValue* value, gpointer data) -> gboolean {
                // Returning TRUE moves on to the next field; FALSE would end the walk and lose the
                // remaining reports.
                if (!GST_VALUE_HOLDS_STRUCTURE(value))
                    return TRUE;
                const GstStructure* s = gst_value_get_structure(value);
                StatsReport report;
                report.id = QString::fromUtf8(g_quark_to_string(field));
                report.values = nlohmann::ordered_json::object();
                GstWebRTCStatsType type;
                if (gst_structure_get(s, "type", GST_TYPE_WEBRTC_STATS_TYPE, &type, nullptr)) {
                    // The nick is the dashed form, such as "inbound-rtp", which the comparisons
                    // further down rely on. It belongs to the enum class, so it is copied into the
                    // QString before the class is released.
                    GEnumClass* klass =
                        static_cast<GEnumClass*>(g_type_class_ref(GST_TYPE_WEBRTC_STATS_TYPE));
                    GEnumValue* v = g_enum_get_value(klass, type);
                    report.type = QString::fromUtf8(v ? v->value_nick : "unknown");
                    g_type_class_unref(klass);
                }
                for (int i = 0; i < gst_structure_n_fields(s); ++i) {
                    const char* name = gst_structure_nth_field_name(s, i);
                    const GValue* v = gst_structure_get_value(s, name);
                    std::string key = camelCase(name);
                    // The type already went into report.type as text.
                    if (key == "type")
                        continue;
                    // Only these plain value types are copied. A field of another type, such as an
                    // enum or a nested structure, is left out of the report.
                    switch (G_VALUE_TYPE(v)) {
                        case G_TYPE_INT:
                            report.values[key] = g_value_get_int(v);
                            break;
                        case G_TYPE_UINT:
                            report.values[key] = g_value_get_uint(v);
                            break;
                        case G_TYPE_INT64:
                            report.values[key] = g_value_get_int64(v);
                            break;
                        case G_TYPE_UINT64:
                            report.values[key] = g_value_get_uint64(v);
                            break;
                        case G_TYPE_DOUBLE:
                            report.values[key] = g_value_get_double(v);
                            break;
                        case G_TYPE_FLOAT:
                            report.values[key] = static_cast<double>(g_value_get_float(v));
                            break;
                        case G_TYPE_BOOLEAN:
                            report.values[key] = static_cast<bool>(g_value_get_boolean(v));
                            break;
                        case G_TYPE_STRING: {
                            const char* text = g_value_get_string(v);
                            // A null string is stored as empty text, since a JSON string can't be
                            // built from a null pointer.
                            report.values[key] = text ? text : "";
                            break;
                        }
                        default:
                            break;
                    }
                }
                static_cast<std::vector<StatsReport>*>(data)->push_back(std::move(report));
                return TRUE;
            },
            &out);
    }
    // Pairs inbound reports with receive chains by count: the first inbound-rtp report takes the
    // meter under key 0, the second the one under key 1. Where a key has no chain, the report gets
    // the values of a default snapshot.
    size_t inbound = 0;
    for (auto& report : out) {
        // The suffix also matches types such as "outbound-rtp" and "remote-inbound-rtp", so these
        // get a kind as well if they lack one.
        bool rtp = report.type.endsWith(QStringLiteral("-rtp"));
        if (rtp && !report.values.contains("kind"))
            report.values["kind"] = "audio";
        if (report.type == QStringLiteral("inbound-rtp")) {
            auto it = _gen->receive.find(static_cast<unsigned>(inbound++));
            AudioMeter::Snapshot m =
                it != _gen->receive.end() ? it->second.meter->snapshot() : AudioMeter::Snapshot{};
            report.values["audioLevel"] = m.audioLevel;
            report.values["totalAudioEnergy"] = m.totalAudioEnergy;
            report.values["totalSamplesDuration"] = m.totalSamplesDuration;
            report.values["totalSamplesReceived"] = m.totalSamples;
            report.values["concealedSamples"] = m.concealedSamples;
            // Unlike the meter values above, which overwrite, this only fills a hole: a jitter
            // reported by webrtcbin stays.
            if (!report.values.contains("jitter"))
                report.values["jitter"] = 0.0;
        }
    }
    // A transceiver without a track has no source to describe. The id is built from the track's
    // id, so it stays the same from one call to the next while the track does.
    for (auto& t : _transceivers) {
        if (!t->impl->track())
            continue;
        AudioMeter::Snapshot m = t->impl->meter();
        StatsReport source{QStringLiteral("media-source-") + t->impl->track()->id(),
                           QStringLiteral("media-source"), nlohmann::ordered_json::object()};
        source.values["kind"] = "audio";
        source.values["trackIdentifier"] = t->impl->track()->id().toStdString();
        source.values["audioLevel"] = m.audioLevel;
        source.values["totalAudioEnergy"] = m.totalAudioEnergy;
        source.values["totalSamplesDuration"] = m.totalSamplesDuration;
        out.push_back(std::move(source));
    }
    // One playout report for each receive chain, numbered by its media line.
    for (auto& [mline, chain] : _gen->receive) {
        AudioMeter::Snapshot m = chain.meter->snapshot();
        StatsReport playout{QStringLiteral("media-playout-%1").arg(mline),
                            QStringLiteral("media-playout"), nlohmann::ordered_json::object()};
        playout.values["kind"] = "audio";
        playout.values["totalSamplesCount"] = m.totalSamples;
        playout.values["totalSamplesDuration"] = m.totalSamplesDuration;
        // Concealed samples are turned into seconds at 48 kHz: 4800 of them give 0.1.
        playout.values["synthesizedSamplesDuration"] =
            static_cast<double>(m.concealedSamples) / 48000.0;
        out.push_back(std::move(playout));
    }
    co_return out;
}

}  // namespace vennari::webrtc
