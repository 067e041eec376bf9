// GLib headers first (the target is built with QT_NO_KEYWORDS as well: gio names a struct
// member `signals`, which Qt's keyword would rewrite).
#include <gst/app/gstappsrc.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include "platform/webrtc/gst_peer_connection.h"

#include <algorithm>

#include "platform/webrtc/dtls_fingerprint.h"
#include "platform/webrtc/gst_generation.h"
#include "platform/webrtc/gst_media.h"
#include "platform/webrtc/gst_send_rewriter.h"
#include "platform/webrtc/gst_support.h"
#include "platform/webrtc/gst_transceiver.h"
#include "platform/webrtc/sdp_lines.h"
#include "platform/webrtc/sdp_wire.h"

namespace vennari::webrtc {

namespace {

std::string descriptionText(const GstStructure* reply, const char* field) {
    GstWebRTCSessionDescription* desc = nullptr;
    if (!reply ||
        !gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &desc, nullptr) ||
        !desc)
        return {};
    gchar* text = gst_sdp_message_as_text(desc->sdp);
    std::string out = text ? text : "";
    g_free(text);
    gst_webrtc_session_description_free(desc);
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

GstPeerConnection::GstPeerConnection(Configuration configuration,
                                     std::shared_ptr<AudioDeviceModule> adm)
    : _configuration(std::move(configuration)), _adm(std::move(adm)) {
    gst::prepareSrtp();
    _livenessTimer.setInterval(250);
    connect(&_livenessTimer, &QTimer::timeout, this, &GstPeerConnection::pollLiveness);
}

GstPeerConnection::~GstPeerConnection() {
    close();
}

int GstPeerConnection::generationSerial() const {
    return _gen ? _gen->serial : 0;
}

void GstPeerConnection::checkOpen(const char* operation) const {
    if (_closed)
        throw WebRtcError(
            QStringLiteral("InvalidStateError"),
            QStringLiteral("%1 on a closed connection").arg(QString::fromUtf8(operation)));
}

std::shared_ptr<GstTransceiver> GstPeerConnection::newTransceiver(TransceiverDirection direction) {
    auto t = std::make_shared<GstTransceiver>(_transceivers.size(), direction);
    QPointer<GstPeerConnection> self(this);
    const size_t index = t->index;
    t->impl->dtmf().setInsert([self, index](const QString& tones, int durationMs, int gapMs) {
        if (!self)
            throw WebRtcError(QStringLiteral("InvalidStateError"),
                              QStringLiteral("the connection is gone"));
        self->insertDtmf(index, tones, durationMs, gapMs);
    });
    _transceivers.push_back(t);
    if (_gen)
        attachChain(*_gen, *t);
    return t;
}

std::shared_ptr<RtpTransceiver> GstPeerConnection::addTransceiver(const QString& kind,
                                                                  TransceiverDirection direction) {
    checkOpen("addTransceiver");
    if (kind != QStringLiteral("audio"))
        throw WebRtcError(QStringLiteral("NotSupportedError"),
                          QStringLiteral("only audio is supported"));
    return newTransceiver(direction);
}

std::shared_ptr<RtpSender> GstPeerConnection::addTrack(std::shared_ptr<MediaStreamTrack> track,
                                                       std::shared_ptr<MediaStream>) {
    checkOpen("addTrack");
    if (!track || track->kind() != QStringLiteral("audio"))
        throw WebRtcError(QStringLiteral("NotSupportedError"),
                          QStringLiteral("only audio tracks are supported"));
    for (auto& t : _transceivers)
        if (t->impl->track() == track)
            throw WebRtcError(QStringLiteral("InvalidAccessError"),
                              QStringLiteral("the track is already sent"));
    // A transceiver the remote offer made, or one whose track was removed, is reused.
    for (auto& t : _transceivers) {
        if (!t->impl->track()) {
            t->impl->setTrack(track);
            if (t->wanted == TransceiverDirection::RecvOnly)
                t->wanted = TransceiverDirection::SendRecv;
            if (t->wanted == TransceiverDirection::Inactive)
                t->wanted = TransceiverDirection::SendOnly;
            return t->impl;
        }
    }
    auto t = newTransceiver(TransceiverDirection::SendRecv);
    t->impl->setTrack(std::move(track));
    return t->impl;
}

void GstPeerConnection::removeTrack(const std::shared_ptr<RtpSender>& sender) {
    checkOpen("removeTrack");
    for (auto& t : _transceivers) {
        if (t->impl != sender)
            continue;
        t->impl->setTrack(nullptr);
        if (t->wanted == TransceiverDirection::SendRecv)
            t->wanted = TransceiverDirection::RecvOnly;
        if (t->wanted == TransceiverDirection::SendOnly)
            t->wanted = TransceiverDirection::Inactive;
    }
}

std::vector<std::shared_ptr<RtpSender>> GstPeerConnection::getSenders() const {
    std::vector<std::shared_ptr<RtpSender>> out;
    for (auto& t : _transceivers)
        out.push_back(t->impl);
    return out;
}

std::vector<std::shared_ptr<RtpTransceiver>> GstPeerConnection::getTransceivers() const {
    return {_transceivers.begin(), _transceivers.end()};
}

void GstPeerConnection::useOpusPayloadType(GstTransceiver& t, int pt) {
    if (t.opusPt == pt)
        return;
    t.opusPt = pt;
    if (!_gen || t.index >= _gen->send.size() || !_gen->send[t.index].pay)
        return;
    const SendChain& chain = _gen->send[t.index];
    g_object_set(chain.pay, "pt", pt, nullptr);
    if (chain.transceiver) {
        GstCaps* rtp = gst_caps_from_string(rtpCaps(pt).c_str());
        g_object_set(chain.transceiver, "codec-preferences", rtp, nullptr);
        gst_caps_unref(rtp);
    }
}

// As W3C RTCDTMFSender.insertDTMF: tones 0-9, A-D, # and * (letter case ignored) and "," for a
// two-second pause; the duration is kept within 40-6000 ms and the gap at 30 ms or more. Unlike
// there, tones queue behind those still playing instead of replacing them.
void GstPeerConnection::insertDtmf(size_t index, const QString& tones, int durationMs, int gapMs) {
    checkOpen("insertDTMF");
    const auto& t = *_transceivers.at(index);
    if (!t.remoteEvent || !_gen || index >= _gen->send.size() || !t.impl->appsrc() ||
        !directionSends(directionText(t.current.value_or(TransceiverDirection::Inactive))))
        throw WebRtcError(QStringLiteral("InvalidStateError"),
                          QStringLiteral("telephone events are not negotiated for sending"));
    std::string codes;
    for (QChar c : tones.toUpper()) {
        const char ch = c.toLatin1();
        int code = ch >= '0' && ch <= '9'   ? ch - '0'
                   : ch == '*'              ? 10
                   : ch == '#'              ? 11
                   : ch >= 'A' && ch <= 'D' ? 12 + (ch - 'A')
                   : ch == ','              ? -1
                                            : -2;
        if (code == -2)
            throw WebRtcError(QStringLiteral("InvalidCharacterError"),
                              QStringLiteral("not a DTMF tone: ") + c);
        codes += (codes.empty() ? "" : " ") + std::to_string(code);
    }
    if (codes.empty())
        return;
    const auto samples = static_cast<guint>(std::clamp(durationMs, 40, 6000) * 48);
    const auto gap = static_cast<guint>(std::max(gapMs, 30) * 48);
    GstStructure* s =
        gst_structure_new(GstSendRewriter::kEvent, "pt", G_TYPE_INT, t.remoteEvent->pt, "rate",
                          G_TYPE_INT, t.remoteEvent->rate, "codes", G_TYPE_STRING, codes.c_str(),
                          "samples", G_TYPE_UINT, samples, "gap", G_TYPE_UINT, gap, nullptr);
    // Queued by the appsrc and carried down the chain with the audio.
    gst_element_send_event(t.impl->appsrc(), gst_event_new_custom(GST_EVENT_CUSTOM_DOWNSTREAM, s));
}

// ---------------------------------------------------------------------------------------------
// Descriptions

std::string GstPeerConnection::toWire(const std::string& webrtcSdp, bool offer) const {
    wire::Outgoing session;
    for (const auto& t : _transceivers)
        session.sections.push_back(
            {t->sessionMid, directionText(t->wanted), t->peerWritesMid, t->remoteEvent});
    session.remoteDirections = _remoteDirections;
    if (_gen) {
        session.dtlsRole = _gen->dtlsRole;
        session.fingerprint = _gen->fingerprint;
    }
    session.rejected = _rejected;
    return wire::toWire(webrtcSdp, offer, session);
}

std::string GstPeerConnection::fromWire(const std::string& wireSdp, bool remote, bool offer) {
    wire::Incoming session;
    session.sections = _transceivers.size();
    if (_gen) {
        session.webrtcMids = _gen->webrtcMids;
        session.dtlsRole = _gen->dtlsRole;
    }
    wire::Read read = wire::fromWire(wireSdp, remote, offer, session);
    if (remote && offer)
        _rejected = std::move(read.rejected);
    for (size_t k = 0; k < read.peer.size() && k < _transceivers.size(); ++k) {
        GstTransceiver& t = *_transceivers[k];
        if (read.peer[k].writesMid)
            t.peerWritesMid = *read.peer[k].writesMid;
        t.remoteEvent = read.peer[k].event;
        t.remoteOpusPt = read.peer[k].opusPt;
    }
    if (remote)
        _remoteDirections = std::move(read.directions);
    else
        _localDirections = std::move(read.directions);
    return std::move(read.text);
}

std::string GstPeerConnection::withCandidates(const std::string& wireSdp) const {
    if (!_gen)
        return wireSdp;
    return wire::withCandidates(wireSdp, _gen->candidates);
}

std::optional<SessionDescription> GstPeerConnection::localDescription() const {
    if (!_localWire)
        return std::nullopt;
    return SessionDescription{
        _localWire->type, QString::fromStdString(withCandidates(_localWire->sdp.toStdString()))};
}

QCoro::Task<SessionDescription> GstPeerConnection::createOffer(OfferOptions options) {
    checkOpen("createOffer");
    bool restart = options.iceRestart || _restartPending;
    _restartPending = false;
    bool negotiated = _gen && (_localWire || _remote);
    if (!_gen || (restart && negotiated))
        buildGeneration();
    QPointer<GstPeerConnection> self(this);
    GstElement* webrtc = GST_ELEMENT(gst_object_ref(_gen->webrtc));
    gst::PromiseAwaiter awaiting(
        [webrtc](GstPromise* p) {
            g_signal_emit_by_name(webrtc, "create-offer", nullptr, p);
            gst_object_unref(webrtc);
        },
        &_gen->pending);
    auto reply = co_await std::move(awaiting);
    if (!self || _closed)
        throw WebRtcError(QStringLiteral("InvalidStateError"), QStringLiteral("connection closed"));
    std::string error = gst::promiseError(reply.get());
    std::string text = descriptionText(reply.get(), "offer");
    if (!error.empty() || text.empty())
        throw WebRtcError(
            QStringLiteral("OperationError"),
            QString::fromStdString(error.empty() ? std::string("no offer created") : error));
    SdpText parsed = SdpText::parse(text);
    _gen->webrtcMids.clear();
    size_t k = 0;
    for (auto& section : parsed.media) {
        if (section.kind() != "audio")
            continue;
        std::string mid = section.attribute("mid").value_or("");
        _gen->webrtcMids.push_back(mid);
        if (k < _transceivers.size() && _transceivers[k]->sessionMid.empty())
            _transceivers[k]->sessionMid = mid;
        ++k;
    }
    std::string wire = withCandidates(toWire(text, true));
    _lastCreated = Created{QStringLiteral("offer"), text, wire};
    co_return SessionDescription{QStringLiteral("offer"), QString::fromStdString(wire)};
}

QCoro::Task<SessionDescription> GstPeerConnection::createAnswer() {
    checkOpen("createAnswer");
    if (_signaling != SignalingState::HaveRemoteOffer || !_gen)
        throw WebRtcError(QStringLiteral("InvalidStateError"),
                          QStringLiteral("createAnswer without a remote offer"));
    QPointer<GstPeerConnection> self(this);
    GstElement* webrtc = GST_ELEMENT(gst_object_ref(_gen->webrtc));
    gst::PromiseAwaiter awaiting(
        [webrtc](GstPromise* p) {
            g_signal_emit_by_name(webrtc, "create-answer", nullptr, p);
            gst_object_unref(webrtc);
        },
        &_gen->pending);
    auto reply = co_await std::move(awaiting);
    if (!self || _closed)
        throw WebRtcError(QStringLiteral("InvalidStateError"), QStringLiteral("connection closed"));
    std::string error = gst::promiseError(reply.get());
    std::string text = descriptionText(reply.get(), "answer");
    if (!error.empty() || text.empty())
        throw WebRtcError(
            QStringLiteral("OperationError"),
            QString::fromStdString(error.empty() ? std::string("no answer created") : error));
    std::string wire = withCandidates(toWire(text, false));
    _lastCreated = Created{QStringLiteral("answer"), text, wire};
    co_return SessionDescription{QStringLiteral("answer"), QString::fromStdString(wire)};
}

namespace {
GstWebRTCSessionDescription* makeDescription(const QString& type, const std::string& text) {
    GstSDPMessage* message = nullptr;
    if (gst_sdp_message_new_from_text(text.c_str(), &message) != GST_SDP_OK)
        return nullptr;
    return gst_webrtc_session_description_new(
        type == QStringLiteral("offer") ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER,
        message);
}
}  // namespace

QCoro::Task<> GstPeerConnection::setLocalDescription(SessionDescription description) {
    checkOpen("setLocalDescription");
    bool offer = description.type == QStringLiteral("offer");
    if (!offer && description.type != QStringLiteral("answer"))
        throw WebRtcError(QStringLiteral("TypeError"), QStringLiteral("unknown description type"));
    if (!offer && _signaling != SignalingState::HaveRemoteOffer)
        throw WebRtcError(QStringLiteral("InvalidStateError"),
                          QStringLiteral("no remote offer to answer"));
    if (!_gen)
        buildGeneration();
    std::string webrtcText;
    std::string wire = description.sdp.toStdString();
    if (_lastCreated && _lastCreated->type == description.type && _lastCreated->wire == wire) {
        webrtcText = _lastCreated->webrtc;
        fromWire(wire, false, offer);  // records the directions we wrote
    } else {
        webrtcText = fromWire(wire, false, offer);
        // The DTLS role webrtcbin wrote stays its own.
        if (_lastCreated)
            webrtcText = wire::keepSetup(webrtcText, _lastCreated->webrtc);
    }
    // webrtcbin's own text for a later offer or answer may name another role than the one
    // pinned at the first negotiation (it copies what it answered last); it is given the role
    // that goes on the wire, so that the remote text, which carries the complement, fits it.
    if (_gen->dtlsRole)
        webrtcText = wire::pinSetup(webrtcText, *_gen->dtlsRole);
    GstWebRTCSessionDescription* desc = makeDescription(description.type, webrtcText);
    if (!desc)
        throw WebRtcError(QStringLiteral("OperationError"),
                          QStringLiteral("the description cannot be parsed"));
    QPointer<GstPeerConnection> self(this);
    GstElement* webrtc = GST_ELEMENT(gst_object_ref(_gen->webrtc));
    int serial = _gen->serial;
    gst::PromiseAwaiter awaiting(
        [webrtc, desc](GstPromise* p) {
            g_signal_emit_by_name(webrtc, "set-local-description", desc, p);
            gst_webrtc_session_description_free(desc);
            gst_object_unref(webrtc);
        },
        &_gen->pending);
    auto reply = co_await std::move(awaiting);
    if (!self || _closed || !_gen || _gen->serial != serial)
        throw WebRtcError(QStringLiteral("InvalidStateError"), QStringLiteral("connection closed"));
    if (std::string error = gst::promiseError(reply.get()); !error.empty())
        throw WebRtcError(QStringLiteral("OperationError"), QString::fromStdString(error));
    _localWire = SessionDescription{description.type, description.sdp};
    if (offer) {
        setSignaling(SignalingState::HaveLocalOffer);
    } else {
        SdpText answer = SdpText::parse(wire);
        size_t k = 0;
        for (auto& section : answer.media) {
            if (section.kind() != "audio" || section.port() == 0)
                continue;
            if (k < _transceivers.size())
                _transceivers[k]->current =
                    directionFromString(QString::fromStdString(section.direction()));
            if (auto setup = section.attribute("setup");
                !_gen->dtlsRole && setup && (*setup == "active" || *setup == "passive"))
                _gen->dtlsRole = *setup;
            ++k;
        }
        setSignaling(SignalingState::Stable);
        applyMediaGates();
    }
    tuneRtcp();
}

QCoro::Task<> GstPeerConnection::setRemoteDescription(SessionDescription description) {
    checkOpen("setRemoteDescription");
    bool offer = description.type == QStringLiteral("offer");
    if (!offer && description.type != QStringLiteral("answer"))
        throw WebRtcError(QStringLiteral("TypeError"), QStringLiteral("unknown description type"));
    if (!offer && _signaling != SignalingState::HaveLocalOffer)
        throw WebRtcError(QStringLiteral("InvalidStateError"),
                          QStringLiteral("an answer without a local offer"));
    std::string wire = description.sdp.toStdString();
    SdpText parsed = SdpText::parse(wire);
    std::optional<std::string> ufrag = parsed.session.attribute("ice-ufrag");
    std::vector<int> opusPts;  // each audio section's first Opus number, -1 for none
    for (auto& section : parsed.media) {
        if (section.kind() != "audio" || section.port() == 0)
            continue;
        if (opusPts.empty()) {
            if (auto u = section.attribute("ice-ufrag"))
                ufrag = u;
        }
        const auto opus = wire::formatsNamed(section, "opus");
        opusPts.push_back(opus.empty() ? -1 : opus.front().pt);
    }
    if (parsed.media.empty())
        throw WebRtcError(QStringLiteral("InvalidAccessError"),
                          QStringLiteral("no media in the description"));
    // The offer's transceivers and Opus numbers are settled before a generation is built for
    // them: a sender whose track is already attached starts its chain at once, and caps sent
    // with another number would make webrtcbin reject the section or stop the sender.
    if (offer) {
        while (_transceivers.size() < opusPts.size())
            newTransceiver(TransceiverDirection::RecvOnly);
        for (size_t k = 0; k < opusPts.size(); ++k)
            if (opusPts[k] >= 0)
                useOpusPayloadType(*_transceivers[k], opusPts[k]);
    }
    // New credentials in an offer are an ICE restart: answer on a fresh transport.
    if (offer && _gen && _gen->remoteUfrag && ufrag && *ufrag != *_gen->remoteUfrag)
        buildGeneration();
    if (!_gen)
        buildGeneration();
    if (offer) {
        std::vector<std::string> sessionMids;
        for (const auto& t : _transceivers)
            sessionMids.push_back(t->sessionMid);
        _gen->webrtcMids = wire::offeredMids(parsed, _gen->webrtcMids, sessionMids);
        for (size_t k = 0; k < _gen->webrtcMids.size() && k < _transceivers.size(); ++k)
            if (_transceivers[k]->sessionMid.empty())
                _transceivers[k]->sessionMid = _gen->webrtcMids[k];
    }
    std::string webrtcText = fromWire(wire, true, offer);
    GstWebRTCSessionDescription* desc = makeDescription(description.type, webrtcText);
    if (!desc)
        throw WebRtcError(QStringLiteral("InvalidAccessError"),
                          QStringLiteral("the description cannot be parsed"));
    // The handshake may end before this call returns: its certificate is checked against the
    // fingerprints of the description being applied.
    const std::vector<DtlsFingerprint> previousFingerprints = _remoteFingerprints;
    _remoteFingerprints = fingerprintsOf(wire);
    QPointer<GstPeerConnection> self(this);
    GstElement* webrtc = GST_ELEMENT(gst_object_ref(_gen->webrtc));
    int serial = _gen->serial;
    gst::PromiseAwaiter awaiting(
        [webrtc, desc](GstPromise* p) {
            g_signal_emit_by_name(webrtc, "set-remote-description", desc, p);
            gst_webrtc_session_description_free(desc);
            gst_object_unref(webrtc);
        },
        &_gen->pending);
    auto reply = co_await std::move(awaiting);
    if (!self || _closed || !_gen || _gen->serial != serial)
        throw WebRtcError(QStringLiteral("InvalidStateError"), QStringLiteral("connection closed"));
    if (std::string error = gst::promiseError(reply.get()); !error.empty()) {
        _remoteFingerprints = previousFingerprints;
        throw WebRtcError(QStringLiteral("OperationError"), QString::fromStdString(error));
    }
    _remote = description;
    checkPeerCertificate();  // the handshake may have ended before this description applied
    if (ufrag)
        _gen->remoteUfrag = ufrag;
    if (offer) {
        setSignaling(SignalingState::HaveRemoteOffer);
    } else {
        size_t k = 0;
        for (auto& section : parsed.media) {
            if (section.kind() != "audio" || section.port() == 0)
                continue;
            if (k < _transceivers.size())
                _transceivers[k]->current = directionFromString(
                    QString::fromStdString(reverseDirection(section.direction())));
            if (auto setup = section.attribute("setup"); setup && !_gen->dtlsRole) {
                if (*setup == "active")
                    _gen->dtlsRole = "passive";
                else if (*setup == "passive")
                    _gen->dtlsRole = "active";
            }
            ++k;
        }
        setSignaling(SignalingState::Stable);
        applyMediaGates();
    }
    // Our audio goes out with the number the peer gave Opus.
    for (auto& t : _transceivers)
        if (t->remoteOpusPt && t->impl->appsrc())
            gst_element_send_event(
                t->impl->appsrc(),
                gst_event_new_custom(GST_EVENT_CUSTOM_DOWNSTREAM,
                                     gst_structure_new(GstSendRewriter::kPayloadEvent, "audio",
                                                       G_TYPE_INT, *t->remoteOpusPt, nullptr)));
    tuneRtcp();
}

void GstPeerConnection::applyMediaGates() {
    if (!_gen)
        return;
    for (auto& t : _transceivers) {
        auto current = t->current.value_or(TransceiverDirection::SendRecv);
        std::string d = directionText(current);
        if (t->index < _gen->send.size() && _gen->send[t->index].valve)
            g_object_set(_gen->send[t->index].valve, "drop", directionSends(d) ? FALSE : TRUE,
                         nullptr);
        if (auto it = _gen->receive.find(static_cast<unsigned>(t->index));
            it != _gen->receive.end())
            g_object_set(it->second.valve, "drop", directionReceives(d) ? FALSE : TRUE, nullptr);
    }
}

void GstPeerConnection::setSignaling(SignalingState state) {
    if (_signaling == state)
        return;
    _signaling = state;
    Q_EMIT signalingStateChanged(state);
}

void GstPeerConnection::setIceState(IceConnectionState state) {
    if (_iceState == state)
        return;
    _iceState = state;
    Q_EMIT iceConnectionStateChanged(state);
}

void GstPeerConnection::onAgentState(int serial, IceConnectionState state) {
    if (!_gen || _gen->serial != serial || _closed)
        return;
    _gen->agentState = state;
    pollLiveness();
}

void GstPeerConnection::onGathering(int serial, IceGatheringState state) {
    if (!_gen || _gen->serial != serial || _closed || _gathering == state)
        return;
    _gathering = state;
    Q_EMIT iceGatheringStateChanged(state);
}

void GstPeerConnection::onCandidate(int serial, unsigned mline, const QString& candidate) {
    if (!_gen || _gen->serial != serial || _closed || candidate.isEmpty())
        return;
    std::string text = candidate.toStdString();
    if (text.starts_with("a="))
        text = text.substr(2);
    _gen->candidates[mline].push_back(text);
    QString mid = mline < _transceivers.size() ? _transceivers[mline]->mid() : QString();
    Q_EMIT iceCandidate(IceCandidate{QString::fromStdString(text), mid, static_cast<int>(mline)});
}

void GstPeerConnection::onPeerCertificate(int serial, const std::string& pem) {
    if (!_gen || _gen->serial != serial || _closed)
        return;
    _gen->peerCertificate = pem;
    checkPeerCertificate();
}

void GstPeerConnection::checkPeerCertificate() {
    if (!_gen || _gen->peerCertificate.empty())
        return;
    // Decided once per transport: a later description cannot take back a refusal, and one that
    // names another certificate cannot be honoured without a new handshake, which webrtcbin
    // never makes; the transport stays with the peer that was checked.
    DtlsGate& gate = *_gen->shared->dtls;
    if (gate.state.load() != DtlsGate::Pending)
        return;
    const FingerprintVerdict verdict = checkFingerprint(_gen->peerCertificate, _remoteFingerprints);
    if (verdict.ok()) {
        gate.state.store(DtlsGate::Open, std::memory_order_release);
        return;
    }
    gate.state.store(DtlsGate::Refused, std::memory_order_release);
    qWarning("WebRTC: media refused: %s", verdict.reason.c_str());
    Q_EMIT mediaSecurityFailed(QString::fromStdString(verdict.reason));
}

void GstPeerConnection::onReceiveChain(int serial, unsigned mline, ReceiveChain chain) {
    if (!_gen || _gen->serial != serial || _closed) {
        releaseReceiveChain(*_adm, chain, true);
        return;
    }
    if (auto old = _gen->receive.find(mline); old != _gen->receive.end())
        releaseReceiveChain(*_adm, old->second, true);
    _gen->receive[mline] = chain;
    applyMediaGates();
    if (_remoteTracks.size() <= mline)
        _remoteTracks.resize(mline + 1);
    if (_remoteTracks[mline]) {
        // A restarted transport carries the same remote track on.
        _remoteTracks[mline]->rebind(chain.volume);
        return;
    }
    // The stream and track ids the peer announced (a=msid:<stream> <track>).
    QString streamId = QStringLiteral("remote");
    QString trackId = newObjectId();
    if (_remote) {
        SdpText remote = SdpText::parse(_remote->sdp.toStdString());
        size_t k = 0;
        for (auto& section : remote.media) {
            if (section.kind() != "audio" || section.port() == 0)
                continue;
            if (k++ != mline)
                continue;
            if (auto msid = section.attribute("msid")) {
                auto words = wire::split(*msid, ' ');
                if (!words.empty() && words[0] != "-")
                    streamId = QString::fromStdString(words[0]);
                if (words.size() > 1)
                    trackId = QString::fromStdString(words[1]);
            }
        }
    }
    auto track = std::make_shared<RemoteAudioTrack>(trackId, chain.volume);
    _remoteTracks[mline] = track;
    auto& stream = _remoteStreams[streamId];
    if (!stream)
        stream = std::make_shared<SimpleMediaStream>(streamId);
    stream->addTrack(track);
    TrackEvent event{
        track, {stream}, mline < _transceivers.size() ? _transceivers[mline] : nullptr};
    Q_EMIT this->track(event);
}

void GstPeerConnection::close() {
    if (_closed)
        return;
    _closed = true;
    dropGeneration();
    for (auto& track : _remoteTracks)
        if (track)
            track->stop();
    _remoteTracks.clear();
    _remoteStreams.clear();
    _signaling = SignalingState::Closed;
    _iceState = IceConnectionState::Closed;
}

}  // namespace vennari::webrtc
