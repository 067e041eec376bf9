// The network assessment overlay's face: one run of NetworkAssessmentBloc for as long as the
// overlay is shown, the hidden web view it drives (the overlay declares it; the face wraps it
// once loaded), the results' rows and the native program's view. Reads NotesScope on its
// engine; without one, or without a clock there, it stays on its first view. UI thread; owned by
// the QML tree, and it owns the run.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QPointer>
#include <QQuickItem>
#include <memory>

#include "app/components/row_list_model.h"
#include "app/core/state/scoped_face.h"
#include "app/core/state/subscription.h"
#include "app/features/network_assessment/bloc/network_assessment_bloc.h"
#include "app/features/network_assessment/domain/assessment_results.h"
#include "app/features/notes/presentation/notes_scope.h"

namespace vennari::platform {
class WebView;
}

namespace vennari::notes {

class NetworkAssessmentBloc;

class NetworkAssessmentFace : public vennari::ScopedFace, public vennari::ScopeOf<NotesScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(NetworkAssessment)
    // Which of the overlay's views shows (View).
    Q_PROPERTY(View view READ view NOTIFY stateChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY stateChanged)
    Q_PROPERTY(bool determinate READ determinate NOTIFY stateChanged)
    Q_PROPERTY(double progress READ progress NOTIFY stateChanged)
    Q_PROPERTY(QString percentText READ percentText NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(int webViewGeneration READ webViewGeneration NOTIFY stateChanged)
    Q_PROPERTY(bool webViewWanted READ webViewWanted NOTIFY stateChanged)
    Q_PROPERTY(QString supportEmail READ supportEmail CONSTANT)
    Q_PROPERTY(QString vendorText READ vendorText CONSTANT)
    Q_PROPERTY(QString nativeAppMessage READ nativeAppMessage NOTIFY stateChanged)
    Q_PROPERTY(bool downloading READ downloading NOTIFY stateChanged)
    Q_PROPERTY(bool downloadDeterminate READ downloadDeterminate NOTIFY stateChanged)
    Q_PROPERTY(double downloadProgress READ downloadProgress NOTIFY stateChanged)
    Q_PROPERTY(QString downloadText READ downloadText NOTIFY stateChanged)
    // The action button: shown only where the program can run.
    Q_PROPERTY(bool nativeActionShown READ nativeActionShown NOTIFY stateChanged)
    Q_PROPERTY(QString nativeActionLabel READ nativeActionLabel NOTIFY stateChanged)
    Q_PROPERTY(bool nativeActionEnabled READ nativeActionEnabled NOTIFY stateChanged)
    // Roles: key, label, info, inText, inGrade, outText, outGrade (Grade), single.
    Q_PROPERTY(QAbstractListModel* rows READ rows CONSTANT)
public:
    // The overlay's views, as AssessmentView names them.
    enum View {
        Progress = int(AssessmentView::progress),
        Results = int(AssessmentView::results),
        NativeApp = int(AssessmentView::nativeApp),
        Error = int(AssessmentView::error),
        Failure = int(AssessmentView::failure),
    };
    Q_ENUM(View)
    // A figure's grade, as AssessmentGrade names it: its dot's colour follows.
    enum Grade {
        GradeGood = int(AssessmentGrade::good),
        GradeFair = int(AssessmentGrade::fair),
        GradePoor = int(AssessmentGrade::poor),
        GradeUnknown = int(AssessmentGrade::unknown),
    };
    Q_ENUM(Grade)
    explicit NetworkAssessmentFace(QObject* parent = nullptr);
    ~NetworkAssessmentFace() override;
    void build(NotesScope& scope) override;

    View view() const;
    QString statusText() const;
    bool determinate() const;
    double progress() const;
    QString percentText() const;
    QString errorText() const;
    int webViewGeneration() const;
    bool webViewWanted() const;
    QString supportEmail() const;
    QString vendorText() const;
    QString nativeAppMessage() const;
    bool downloading() const;
    bool downloadDeterminate() const;
    double downloadProgress() const;
    QString downloadText() const;
    bool nativeActionShown() const;
    QString nativeActionLabel() const;
    bool nativeActionEnabled() const;
    QAbstractListModel* rows() { return &_rows; }

    // The overlay's hidden web view, once its loader has made it.
    Q_INVOKABLE void attachWebView(QQuickItem* item);
    // The header's (x) and the native view's Cancel: asks first while a test runs.
    Q_INVOKABLE void requestClose();
    Q_INVOKABLE void closeNow();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void nativeAction();
    Q_INVOKABLE void copyResults();
    Q_INVOKABLE void mailSupport();

Q_SIGNALS:
    void webViewAttached();

private:
    QCoro::Task<std::optional<std::string>> openView();
    void refreshRows();

    std::unique_ptr<NetworkAssessmentBloc> _bloc;
    std::unique_ptr<platform::WebView> _webView;
    // The overlay handed an item over that gave no web view (none there, or the web views
    // cannot be opened); cleared when the run lets the view go for a new one.
    bool _webViewUnavailable = false;
    // Counts the views made, so that a page load finishing late knows whether its view is the
    // current one.
    int _webViewSerial = 0;
    RowListModel _rows;
    Subscription _states;
    Subscription _calls;
};

}  // namespace vennari::notes
