// The QML face of one campaign's details (the route view CampaignDetailRoot): it reads the
// campaign from the route's extra map, makes the page's own selector and detail state holders
// (closed with the face), loads the live list at once and turns the holders' states into the
// rows of the Live, Past and Upcoming lists, the information panel's counters, the stop and the
// supervisor requests of a live call. UI thread; owned by the QML object tree.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <memory>
#include <string>

#include "app/components/list_status.h"
#include "app/entities/models/campaign.h"
#include "app/features/history/presentation/history_faces.h"

namespace vennari {

class CampaignDetailBloc;
class CampaignDetailFilterBloc;
struct CampaignDetailState;

class CampaignDetailFace : public vennari::ScopedFace, public vennari::ScopeOf<HistoryScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(CampaignDetail)
    Q_PROPERTY(QAbstractListModel* model READ model CONSTANT)
    // The campaign's name in capitals, for the breadcrumb.
    Q_PROPERTY(QString title READ title NOTIFY stateChanged)
    // 0 Live, 1 Past, 2 Upcoming.
    Q_PROPERTY(int selected READ selected NOTIFY stateChanged)
    // Loading, List, Empty, Error, or None (after a refused supervisor request).
    Q_PROPERTY(vennari::ListStatus::Value status READ status NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    // The signed-in user is an agent: simpler rows, no supervisor menu, no stop.
    Q_PROPERTY(bool agent READ agent NOTIFY stateChanged)
    // The refused supervisor request's message; empty while none is shown.
    Q_PROPERTY(QString warning READ warning NOTIFY stateChanged)
    // The information panel, with the numbers read when it was opened.
    Q_PROPERTY(bool infoShown READ infoShown NOTIFY stateChanged)
    Q_PROPERTY(QString completedCalls READ completedCalls NOTIFY stateChanged)
    Q_PROPERTY(QString totalCallTime READ totalCallTime NOTIFY stateChanged)
    Q_PROPERTY(bool canStop READ canStop NOTIFY stateChanged)
    Q_PROPERTY(QString stopQuestion READ stopQuestion NOTIFY stateChanged)
public:
    explicit CampaignDetailFace(QObject* parent = nullptr);
    ~CampaignDetailFace() override;
    QAbstractListModel* model() { return &_model; }
    QString title() const;
    int selected() const;
    ListStatus::Value status() const { return _status; }
    QString errorText() const { return _errorText; }
    bool agent() const;
    QString warning() const { return _warning; }
    bool infoShown() const { return _infoShown; }
    QString completedCalls() const { return _completedCalls; }
    QString totalCallTime() const { return _totalCallTime; }
    bool canStop() const;
    QString stopQuestion() const;

    Q_INVOKABLE void choose(int list);
    Q_INVOKABLE void retry();
    Q_INVOKABLE void scrolled(double position, double extent);
    // `mode` is "Monitor", "Whisper" or "Barge".
    Q_INVOKABLE void supervise(const QString& key, const QString& mode);
    Q_INVOKABLE void dismissWarning();
    Q_INVOKABLE void openInfo();
    Q_INVOKABLE void closeInfo();
    // The user confirmed the stop in the information panel.
    Q_INVOKABLE void stop();
    // Back, or the breadcrumb's CAMPAIGNS.
    Q_INVOKABLE void close();

protected:
    void build(HistoryScope& scope) override;

private:
    void show(const CampaignDetailState& state);
    void redraw();
    std::string campaignId() const;

    RowListModel _model;
    std::unique_ptr<Campaign> _campaign;
    std::unique_ptr<CampaignDetailFilterBloc> _filter;
    std::unique_ptr<CampaignDetailBloc> _detail;
    ListStatus::Value _status = ListStatus::Loading;
    QString _errorText;
    QString _warning;
    bool _infoShown = false;
    QString _completedCalls;
    QString _totalCallTime;
    bool _stopRequested = false;
    bool _closed = false;
    Subscription _shown;
    Subscription _selector;
};

}  // namespace vennari
