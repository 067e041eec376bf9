// QML face of the assistant's side panel for one contact: the header's words, the prompt
// chips, the conversation, the input bar's hint and busy state. It opens the panel's holders
// from the assistant scope for its contact and number, again when either changes, and closes
// them with itself. The chip rule lives here: a tapped chip stages its prompt in the input,
// and the prompt runs as that chip only while the input still holds its exact text.
// UI thread only; owned by the panel's QML tree.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QQmlParserStatus>
#include <memory>
#include <optional>

#include "app/core/state/state_holder_face.h"
#include "app/features/ai_insights/presentation/conversation_model.h"

namespace vennari {

class AssistantScope;
class AssistantPanelHolders;

// The four ready-made prompts, in the row's order, with the one the prompt state marks.
class PromptChipsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role { KeyRole = Qt::UserRole + 1, EmojiRole, LabelRole, PromptRole, ActiveRole };
    struct Chip {
        const char* key;
        const char* emoji;
        const char* label;
        const char* prompt;
    };
    static const std::vector<Chip>& chips();
    static const Chip* find(const std::string& key);

    using QAbstractListModel::QAbstractListModel;
    void setActive(std::optional<std::string> key);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    std::optional<std::string> _active;
};

class AssistantPanelFace : public vennari::StateHolderFace, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(AssistantPanel)
    Q_PROPERTY(QString contactId READ contactId WRITE setContactId NOTIFY inputsChanged)
    Q_PROPERTY(QString phoneNumber READ phoneNumber WRITE setPhoneNumber NOTIFY inputsChanged)
    // The scope is there and the account has the assistant.
    Q_PROPERTY(bool enabled READ enabled NOTIFY stateChanged)
    Q_PROPERTY(QAbstractListModel* conversation READ conversation CONSTANT)
    Q_PROPERTY(QAbstractListModel* chips READ chips CONSTANT)
    // "idle", "loading", "loaded", "error"
    Q_PROPERTY(QString exchange READ exchange NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    // "before", "in" or "after" a call with the contact
    Q_PROPERTY(QString phase READ phase NOTIFY stateChanged)
    Q_PROPERTY(QString title READ title NOTIFY stateChanged)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY stateChanged)
    Q_PROPERTY(QString hint READ hint NOTIFY stateChanged)

public:
    static constexpr int kMaxInput = 500;

    explicit AssistantPanelFace(QObject* parent = nullptr);
    ~AssistantPanelFace() override;

    void classBegin() override {}
    void componentComplete() override;

    QString contactId() const { return _contactId; }
    QString phoneNumber() const { return _phoneNumber; }
    void setContactId(const QString& id);
    void setPhoneNumber(const QString& number);
    bool enabled() const;
    QAbstractListModel* conversation() { return &_conversation; }
    QAbstractListModel* chips() { return &_chips; }
    QString exchange() const;
    bool busy() const;
    QString phase() const;
    QString title() const;
    QString statusLine() const;
    QString hint() const;

    // Sends the input; true when the view should clear it (blank input sends nothing).
    Q_INVOKABLE bool submit(const QString& text);
    // A chip tap: stages its prompt and returns the text the input now holds.
    Q_INVOKABLE QString stagePrompt(const QString& key);
    // The input's text changed: an edited staged prompt is no longer the chip's.
    Q_INVOKABLE void inputEdited(const QString& text);
    Q_INVOKABLE void close();

signals:
    void inputsChanged();

protected:
    // For tests: the holders of the panel shown now (null before the scope has built them).
    AssistantPanelHolders* holders() const { return _holders.get(); }

private:
    struct Staged {
        std::string key;
        QString text;
    };
    void rebuild();
    void refresh();
    std::string shownName() const;

    AssistantScope* _scope = nullptr;
    bool _complete = false;
    QString _contactId;
    QString _phoneNumber;
    ConversationModel _conversation;
    PromptChipsModel _chips;
    std::unique_ptr<AssistantPanelHolders> _holders;
    std::optional<Staged> _staged;
    Subscription _promptStates;
    Subscription _callStates;
};

}  // namespace vennari
