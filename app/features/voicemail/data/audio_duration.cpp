/*
 * Reads an audio file's length by blocking in the GStreamer discoverer on a QtConcurrent pool
 * thread while the awaiting coroutine is suspended. Initialisation, the URI conversion and the
 * discovery each end in no value when they fail, so the caller sees one kind of failure.
 */
#include "app/features/voicemail/data/audio_duration.h"

#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace vennari::voicemail {
namespace {

std::optional<double> discover(const std::string& path) {
    if (!gst_init_check(nullptr, nullptr, nullptr))
        return std::nullopt;
    GError* error = nullptr;
    gchar* uri = gst_filename_to_uri(path.c_str(), &error);
    if (!uri) {
        g_clear_error(&error);
        return std::nullopt;
    }
    std::optional<double> seconds;
    if (GstDiscoverer* discoverer = gst_discoverer_new(10 * GST_SECOND, &error)) {
        if (GstDiscovererInfo* info = gst_discoverer_discover_uri(discoverer, uri, &error)) {
            GList* audio = gst_discoverer_info_get_audio_streams(info);
            const GstClockTime length = gst_discoverer_info_get_duration(info);
            // A file without an audio stream or without a known length gives none; otherwise
            // nanoseconds become seconds, so 2500000000 gives 2.5.
            if (audio && GST_CLOCK_TIME_IS_VALID(length))
                seconds = static_cast<double>(length) / GST_SECOND;
            gst_discoverer_stream_info_list_free(audio);
            g_object_unref(info);
        }
        g_object_unref(discoverer);
    }
    // Discovery can set the error and still return an info, so it is cleared whichever way the
    // block above went.
    g_clear_error(&error);
    g_free(uri);
    return seconds;
}

}  // namespace

QCoro::Task<std::optional<double>> audioDurationSeconds(std::string path) {
    // Held before the await: GCC destroys a temporary of the awaited expression twice.
    auto pending = QtConcurrent::run([path] { return discover(path); });
    const auto seconds = co_await pending;
    co_return seconds;
}

}  // namespace vennari::voicemail
