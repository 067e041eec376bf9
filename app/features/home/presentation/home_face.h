// QML face of the home screen: the bottom tab and its dots, the slide-up panel and its height,
// the network assessment and the modal layer. It builds the screen's own holders (what the
// screen draws, the modal overlay) from the application scope. UI thread only; owned by the
// QML object tree of the home screen.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <memory>

#include "app/core/state/scoped_face.h"
#include "app/features/home/presentation/home_tabs_model.h"
#include "app/features/home/presentation/modal_buttons_model.h"
#include "app/main/app_scope.h"

namespace vennari {

class AppScope;
class HomeScreenCubit;
class KestraPanelController;
class ResumeToCall;
class ModalOverlayBloc;
namespace callbloc {
class CallBloc;
}  // namespace callbloc

class HomeFace : public vennari::ScopedFace,
                 public vennari::ScopeOf<AppScope> {  // namespace written out for QML tooling
    Q_OBJECT
    QML_NAMED_ELEMENT(Home)
    Q_PROPERTY(int tab READ tab NOTIFY stateChanged)
    Q_PROPERTY(QAbstractListModel* tabs READ tabs CONSTANT)
    Q_PROPERTY(bool slideUpVisible READ slideUpVisible NOTIFY stateChanged)
    Q_PROPERTY(QString panelName READ panelName NOTIFY stateChanged)
    Q_PROPERTY(QString panelTitle READ panelTitle NOTIFY stateChanged)
    // What a screen reader says for the panel's header and its close button.
    Q_PROPERTY(QString panelTitleLabel READ panelTitleLabel NOTIFY stateChanged)
    Q_PROPERTY(QString panelCloseLabel READ panelCloseLabel NOTIFY stateChanged)
    // The view the panel holds (empty: the panel's placeholder), what it is asked to do there
    // ("add", "transfer") and the call it is for.
    Q_PROPERTY(QString panelSource READ panelSource NOTIFY stateChanged)
    Q_PROPERTY(QString panelAction READ panelAction NOTIFY stateChanged)
    Q_PROPERTY(QString panelCallId READ panelCallId NOTIFY stateChanged)
    Q_PROPERTY(bool networkAssessmentHeld READ networkAssessmentHeld NOTIFY stateChanged)
    Q_PROPERTY(bool modalVisible READ modalVisible NOTIFY stateChanged)
    // The shown modal: its view (ModalView), title, text and buttons.
    Q_PROPERTY(ModalView modalView READ modalView NOTIFY stateChanged)
    Q_PROPERTY(QString modalTitle READ modalTitle NOTIFY stateChanged)
    Q_PROPERTY(QString modalText READ modalText NOTIFY stateChanged)
    Q_PROPERTY(QAbstractListModel* modalButtons READ modalButtons CONSTANT)
    Q_PROPERTY(bool bottomBarVisible READ bottomBarVisible NOTIFY stateChanged)
    Q_PROPERTY(bool inCall READ inCall NOTIFY stateChanged)
    Q_PROPERTY(bool assistantContentVisible READ assistantContentVisible NOTIFY stateChanged)
    // The keypad tab keeps the assistant panel mounted beside the column and only shows or hides
    // it; the other tabs draw it while a request is held, beside a column the user can resize.
    Q_PROPERTY(bool assistantPersistent READ assistantPersistent NOTIFY stateChanged)
    Q_PROPERTY(bool assistantHeld READ assistantHeld NOTIFY stateChanged)
    // The assistant panel's divider line, its view and the contact and number it is for.
    Q_PROPERTY(bool assistantDividerVisible READ assistantDividerVisible NOTIFY stateChanged)
    Q_PROPERTY(QString assistantSource READ assistantSource CONSTANT)
    Q_PROPERTY(QString assistantContactId READ assistantContactId NOTIFY stateChanged)
    Q_PROPERTY(QString assistantPhoneNumber READ assistantPhoneNumber NOTIFY stateChanged)
    // The past call the panel opens on ("" for none; the length -1 when unknown, the end as
    // ISO-8601 text) and the request's token, new at every open.
    Q_PROPERTY(QString assistantCdrCallId READ assistantCdrCallId NOTIFY stateChanged)
    Q_PROPERTY(
        int assistantCallDurationSeconds READ assistantCallDurationSeconds NOTIFY stateChanged)
    Q_PROPERTY(QString assistantInteractionId READ assistantInteractionId NOTIFY stateChanged)
    Q_PROPERTY(QString assistantCallEndedAt READ assistantCallEndedAt NOTIFY stateChanged)
    Q_PROPERTY(bool assistantFreshCallOpen READ assistantFreshCallOpen NOTIFY stateChanged)
    Q_PROPERTY(double assistantOpenToken READ assistantOpenToken NOTIFY stateChanged)
    // The layout's measures in, the panel's height out.
    Q_PROPERTY(double screenHeight MEMBER _screenHeight NOTIFY stateChanged)
    Q_PROPERTY(double keyboardInset MEMBER _keyboardInset NOTIFY stateChanged)
    Q_PROPERTY(double availableHeight MEMBER _availableHeight NOTIFY stateChanged)
    Q_PROPERTY(double sliderHeight READ sliderHeight NOTIFY stateChanged)

public:
    // The view the modal layer draws the shown modal with.
    enum ModalView { NoModal, AlertModal };
    Q_ENUM(ModalView)

    explicit HomeFace(QObject* parent = nullptr);
    ~HomeFace() override;

    int tab() const;
    QAbstractListModel* tabs() { return &_tabs; }
    bool slideUpVisible() const;
    QString panelName() const;
    QString panelTitle() const;
    QString panelTitleLabel() const;
    QString panelCloseLabel() const;
    QString panelSource() const;
    QString panelAction() const;
    QString panelCallId() const;
    bool networkAssessmentHeld() const;
    bool modalVisible() const;
    ModalView modalView() const;
    QString modalTitle() const;
    QString modalText() const;
    QAbstractListModel* modalButtons() { return &_modalButtons; }
    bool bottomBarVisible() const;
    // The keypad tab shows a call: the frame and the bar turn dark.
    bool inCall() const;
    bool assistantContentVisible() const;
    bool assistantPersistent() const;
    bool assistantHeld() const;
    bool assistantDividerVisible() const;
    QString assistantSource() const;
    QString assistantContactId() const;
    QString assistantPhoneNumber() const;
    QString assistantCdrCallId() const;
    int assistantCallDurationSeconds() const;
    QString assistantInteractionId() const;
    QString assistantCallEndedAt() const;
    bool assistantFreshCallOpen() const;
    double assistantOpenToken() const;

    // A tab tap: the panel goes down, then the tab switches.
    Q_INVOKABLE void tapTab(int index);
    Q_INVOKABLE void hideSlideUp();
    Q_INVOKABLE void dismissModal();
    // The modal closes, then the button's action runs (it may show the next modal).
    Q_INVOKABLE void pressModalButton(int index);
    Q_INVOKABLE void closeNetworkAssessment();
    double sliderHeight() const;

protected:
    void build(AppScope& scope) override;

private:
    void refreshTabs();
    void preloadTabPages();
    // The call state holder's states: the in-call frame, and the assistant panel's dismissal
    // when a call becomes engaged.
    void followCalls(callbloc::CallBloc& calls);
    AppScope* _scope = nullptr;
    double _screenHeight = 0;
    double _keyboardInset = 0;
    double _availableHeight = 0;
    HomeTabsModel _tabs;
    ModalButtonsModel _modalButtons;
    std::unique_ptr<HomeScreenCubit> _screen;
    std::unique_ptr<ModalOverlayBloc> _modal;
    std::unique_ptr<KestraPanelController> _assistant;
    std::unique_ptr<ResumeToCall> _resume;
    Subscription _assistantChanges;
    Subscription _tabChanges;
    Subscription _appChanges;
    Subscription _modalChanges;
    Subscription _routeChanges;
    Subscription _callChanges;
    Subscription _recordingStarts;
    bool _callUp = false;
};

}  // namespace vennari
