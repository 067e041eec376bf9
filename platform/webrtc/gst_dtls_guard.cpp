#include "platform/webrtc/gst_dtls_guard.h"

#include <cstring>
#include <mutex>

namespace vennari::webrtc {

namespace {

// RTP and RTCP (version 2) start with 128-191; DTLS records with 20-63 (RFC 7983).
bool isMedia(GstBuffer* buffer) {
    guint8 first = 0;
    return buffer && gst_buffer_extract(buffer, 0, &first, 1) == 1 && first >= 128 && first <= 191;
}

GstPadProbeReturn holdMedia(GstPad*, GstPadProbeInfo* info, gpointer data) {
    const auto& gate = *static_cast<std::shared_ptr<DtlsGate>*>(data);
    if (gate->open())
        return GST_PAD_PROBE_OK;
    GstBuffer* buffer = nullptr;
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
        GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
        if (gst_buffer_list_length(list) > 0)
            buffer = gst_buffer_list_get(list, 0);  // a list carries one kind of packet
    } else {
        buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    }
    return isMedia(buffer) ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
}

void installGate(GstElement* element, const char* padName, const std::shared_ptr<DtlsGate>& gate) {
    GstPad* pad = gst_element_get_static_pad(element, padName);
    if (!pad)
        return;
    gst_pad_add_probe(
        pad,
        static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
        &holdMedia, new std::shared_ptr<DtlsGate>(gate),
        [](gpointer data) { delete static_cast<std::shared_ptr<DtlsGate>*>(data); });
    gst_object_unref(pad);
}

// What a decoder's notify handlers share: the last certificate reported, so the two
// notifications that may announce it (the certificate itself, the connection state) report
// it once.
struct Reporter {
    std::function<void(std::string)> report;
    std::mutex lock;
    std::string last;
};

void reportPeerCertificate(GstElement* decoder, GParamSpec*, gpointer data) {
    Reporter* reporter = static_cast<std::shared_ptr<Reporter>*>(data)->get();
    gchar* pem = nullptr;
    g_object_get(decoder, "peer-pem", &pem, nullptr);
    if (!pem)
        return;
    std::string text(pem);
    g_free(pem);
    {
        std::lock_guard<std::mutex> guard(reporter->lock);
        if (text.empty() || text == reporter->last)
            return;
        reporter->last = text;
    }
    reporter->report(std::move(text));
}

}  // namespace

void guardDtlsElement(GstElement* element, std::shared_ptr<DtlsGate> gate,
                      std::function<void(std::string pem)> onPeerCertificate) {
    GstElementFactory* factory = gst_element_get_factory(element);
    if (!factory)
        return;
    const char* name = GST_OBJECT_NAME(factory);
    if (std::strcmp(name, "dtlssrtpenc") == 0) {
        installGate(element, "src", gate);
        return;
    }
    if (std::strcmp(name, "dtlssrtpdec") != 0)
        return;
    installGate(element, "sink", gate);
    auto reporter = std::make_shared<Reporter>();
    reporter->report = std::move(onPeerCertificate);
    for (const char* signal : {"notify::peer-pem", "notify::connection-state"})
        g_signal_connect_data(
            element, signal, G_CALLBACK(&reportPeerCertificate),
            new std::shared_ptr<Reporter>(reporter),
            [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Reporter>*>(data); },
            GConnectFlags(0));
}

void useDtlsIdentity(GstElement* element, const std::string& pem) {
    GstElementFactory* factory = gst_element_get_factory(element);
    if (!factory || std::strcmp(GST_OBJECT_NAME(factory), "dtlssrtpdec") != 0)
        return;
    // Before the pipeline starts the transport (its encoder takes the decoder's connection when
    // it starts): the decoder makes its connection anew with this identity.
    g_object_set(element, "pem", pem.c_str(), nullptr);
}

}  // namespace vennari::webrtc
