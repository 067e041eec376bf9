// QML face of the SMS transcript panel: a fresh transcript holder for the panel's channel and
// time window (read from the panel's inputs when QML completes the face), its messages as rows
// (reactions folded onto their targets, reaction and system texts left out, newest first for a
// list laid out from the bottom), the error texts, and "New Conversation", which closes the
// panel and opens a new message to the transcript's recipient. UI thread; owned by QML.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <memory>
#include <optional>
#include <string>

#include "app/components/list_status.h"
#include "app/components/row_list_model.h"
#include "app/core/state/owned_holder.h"
#include "app/core/state/scoped_face.h"
#include "app/features/messages/presentation/messages_scope.h"

namespace vennari {

class SmsTranscriptionBloc;
struct SmsTranscriptionState;

class TranscriptFace : public vennari::ScopedFace, public vennari::ScopeOf<MessagesScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(SmsTranscript)
    // Rows: key, text, time, own, reactions (the emoji, in order).
    Q_PROPERTY(QAbstractListModel* model READ model CONSTANT)
    // Loading, Empty, List or Error.
    Q_PROPERTY(vennari::ListStatus::Value status READ status NOTIFY stateChanged)
    Q_PROPERTY(QString messageFrom READ messageFrom NOTIFY stateChanged)
    Q_PROPERTY(QString errorTitle READ errorTitle NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
public:
    explicit TranscriptFace(QObject* parent = nullptr);
    ~TranscriptFace() override;
    void build(MessagesScope& scope) override;

    QAbstractListModel* model() { return &_model; }
    ListStatus::Value status() const;
    QString messageFrom() const { return QString::fromStdString(_messageFrom); }
    QString errorTitle() const;
    QString errorText() const;

    Q_INVOKABLE void newConversation();
    Q_INVOKABLE void close();

private:
    void show(const SmsTranscriptionState& state);

    Subscription _inputs;
    // The window the panel loaded, as the link gave it (channel, start, end).
    std::string _loaded;
    RowListModel _model;
    std::string _messageFrom;
    // Reads the panel's inputs and loads their window when it is not the one shown.
    void readInputs();
    std::optional<std::string> _userId;
    bool _navigated = false;
    // Last: it closes the holder before the face's other members go.
    OwnedHolder<SmsTranscriptionBloc> _bloc;
};

}  // namespace vennari
