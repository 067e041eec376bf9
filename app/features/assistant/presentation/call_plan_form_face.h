// QML face of the call-plan form in the assistant panel: the contact's plan from the panel's
// CallPlanCubit, the assigned templates and the call categories, and the form's own rules (when
// it counts as complete or changed, applying, detaching and clearing a template, which buttons
// show). The view binds to it and forwards every edit and tap. UI thread only; owned by the
// panel's AssistantPanelFace, which attaches the holder.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/core/state/bloc.h"
#include "app/features/assistant/bloc/call_plan_cubit.h"
#include "app/features/assistant/presentation/post_call_face.h"
#include "app/services/domain/small_services.h"

namespace vennari {

// What the form reaches beyond its holder; a member left empty loads nothing or does nothing.
struct CallPlanFormHooks {
    std::function<QCoro::Task<std::vector<CallPlanTemplate>>()> templates;
    // The company's call category names for a contact (by its CRM entity).
    std::function<QCoro::Task<std::vector<std::string>>(std::string contactId)> categories;
    std::function<void(const std::string& contactId, const std::string& number,
                       const std::string& name)>
        callContact;
};

// Where the panel's call stands, as the form needs it.
struct CallPlanFormCall {
    std::string contactId;
    std::string phoneNumber;
    std::string fullName;  // "" when no contact is stored
    bool isLive = false;
    bool callEnded = false;
    std::string cdrCallId;
    friend bool operator==(const CallPlanFormCall&, const CallPlanFormCall&) = default;
};

class CallPlanFormFace : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(CallPlanFormFace)
    QML_UNCREATABLE("The assistant panel makes it")
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // The template picker (a chip once applied or saved).
    Q_PROPERTY(PickerMode pickerMode READ pickerMode NOTIFY changed)
    Q_PROPERTY(QString chipCaption READ chipCaption NOTIFY changed)
    Q_PROPERTY(QString chipName READ chipName NOTIFY changed)
    Q_PROPERTY(bool templatesLoading READ templatesLoading NOTIFY changed)
    // name (text) and call type label (label) per template.
    Q_PROPERTY(vennari::PostCallRowsModel* templates READ templates CONSTANT)
    // The call category field: its options' labels, the chosen one, the hint.
    Q_PROPERTY(QStringList categoryLabels READ categoryLabels NOTIFY changed)
    Q_PROPERTY(int categoryIndex READ categoryIndex NOTIFY changed)
    Q_PROPERTY(QString categoryHint READ categoryHint NOTIFY changed)
    Q_PROPERTY(bool categoryInteractive READ categoryInteractive NOTIFY changed)
    Q_PROPERTY(bool categoriesLoading READ categoriesLoading NOTIFY changed)
    Q_PROPERTY(QString teach READ teach NOTIFY textsChanged)
    Q_PROPERTY(QString learn READ learn NOTIFY textsChanged)
    Q_PROPERTY(QString outcome READ outcome NOTIFY textsChanged)
    Q_PROPERTY(bool editable READ editable NOTIFY changed)
    // The button strip.
    Q_PROPERTY(QString saveLabel READ saveLabel NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(QString savedText READ savedText NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool canDelete READ canDelete NOTIFY changed)
    Q_PROPERTY(bool deleting READ deleting NOTIFY changed)
    Q_PROPERTY(bool confirmingDelete READ confirmingDelete NOTIFY changed)
    Q_PROPERTY(QString deleteError READ deleteError NOTIFY changed)
    Q_PROPERTY(QString callNowLabel READ callNowLabel NOTIFY changed)

public:
    // The template picker: the list, a template applied, or the contact's saved plan.
    enum PickerMode { PickerList, PickerApplied, PickerSaved };
    Q_ENUM(PickerMode)
    static constexpr const char* kSavedLine =
        "Call plan saved — Zaderarid will track coverage in real time.";

    explicit CallPlanFormFace(QObject* parent = nullptr);
    ~CallPlanFormFace() override;

    // Follows `holder` (null: nothing). A new holder starts the form afresh and loads the
    // templates and categories again.
    void attach(CallPlanCubit* holder, CallPlanFormHooks hooks, CallPlanFormCall call);
    void setCall(CallPlanFormCall call);
    // Tells the panel to close the form (the close button, a delete, a call placed).
    std::function<void()> onClose;

    QString title() const;
    PickerMode pickerMode() const;
    QString chipCaption() const;
    QString chipName() const;
    bool templatesLoading() const { return !_templates; }
    PostCallRowsModel* templates() { return &_templateRows; }
    QStringList categoryLabels() const;
    int categoryIndex() const;
    QString categoryHint() const;
    bool categoryInteractive() const;
    bool categoriesLoading() const { return !_categories; }
    QString teach() const { return _teach; }
    QString learn() const { return _learn; }
    QString outcome() const { return _outcome; }
    bool editable() const { return !saving(); }
    QString saveLabel() const;
    bool canSave() const;
    bool saving() const;
    QString savedText() const;
    QString errorText() const;
    bool canDelete() const;
    bool deleting() const { return _deleting; }
    bool confirmingDelete() const { return _confirmingDelete; }
    QString deleteError() const { return _deleteError; }
    QString callNowLabel() const;

    Q_INVOKABLE void editTeach(const QString& text);
    Q_INVOKABLE void editLearn(const QString& text);
    Q_INVOKABLE void editOutcome(const QString& text);
    Q_INVOKABLE void chooseCategory(int index);
    Q_INVOKABLE void applyTemplate(int row);
    Q_INVOKABLE void clearTemplate();
    Q_INVOKABLE void save();
    Q_INVOKABLE void askDelete();
    Q_INVOKABLE void answerDelete(bool confirmed);
    Q_INVOKABLE void dismissDeleteError();
    Q_INVOKABLE void callNow();
    Q_INVOKABLE void close();

    // The category options' values: the chosen one first, then the names, trimmed, without
    // empty ones and without later repeats (compared in lower case).
    static std::vector<std::string> categoryOptions(const std::optional<std::string>& current,
                                                    const std::vector<std::string>& names);

signals:
    void changed();
    void textsChanged();

private:
    void onState(const CallPlanState& state);
    void hydrateFrom(const std::optional<CallPlanFormData>& plan);
    void clearIfDiverged();
    // The call type and the three texts emptied.
    void clearFields();
    // No template active or applied, and none of its texts kept to compare the form with.
    void forgetTemplate();
    // One of the three texts edited: kept, and the form told, when it changed and may change.
    void editText(QString& field, const QString& text);
    bool complete() const;
    bool dirty(const std::optional<CallPlanFormData>& plan) const;
    const CallPlanFormData* carriedPlan() const;
    std::optional<std::string> resolveTemplateId() const;
    std::string savedPlanLabel(const CallPlanFormData& plan) const;
    const CallPlanTemplate* activeTemplate() const;
    std::string firstName() const;
    std::string fullName() const;
    QCoro::Task<> loadTemplates();
    QCoro::Task<> loadCategories();
    QCoro::Task<> runDelete();

    CallPlanCubit* _holder = nullptr;
    CallPlanFormHooks _hooks;
    CallPlanFormCall _call;
    Subscription _states;
    unsigned _generation = 0;  // which attach a late load belongs to
    std::optional<std::string> _callType;
    QString _teach, _learn, _outcome;
    std::optional<std::vector<CallPlanTemplate>> _templates;
    std::optional<std::vector<std::string>> _categories;
    std::optional<std::string> _activeTemplateId;
    std::optional<std::string> _appliedTemplateId;
    std::string _templateCallType;
    QString _templateTeach, _templateLearn, _templateOutcome;
    bool _templateCleared = false;
    bool _deleting = false;
    bool _confirmingDelete = false;
    QString _deleteError;
    bool _hydrated = false;
    bool _rehydratePending = false;
    bool _applyingTemplate = false;
    PostCallRowsModel _templateRows;
};

}  // namespace vennari
