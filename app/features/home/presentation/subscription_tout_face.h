// QML face of the subscription notice over a page: whether it shows, the plan, its texts and
// which of the plans' colours it takes; show() when the page's content is first laid out,
// acknowledge() for "OK". It builds its page-level holder from the signed-in user's state holder
// and the plain preferences. UI thread only; owned by the QML object tree of the page.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <memory>

#include "app/core/state/scoped_face.h"
#include "app/main/app_scope.h"

namespace vennari {

class SubscriptionToutsBloc;
class UserStateReader;
namespace platform {
class PreferenceStore;
}

class SubscriptionToutFace
    : public vennari::ScopedFace,
      public vennari::ScopeOf<AppScope> {  // namespace written out for QML tooling
    Q_OBJECT
    QML_NAMED_ELEMENT(SubscriptionTout)
    Q_PROPERTY(bool shown READ shown NOTIFY stateChanged)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString plan READ plan NOTIFY stateChanged)
    Q_PROPERTY(QString upSell READ upSell NOTIFY stateChanged)
    // "You are on the <b>plan</b> subscription plan. " and the up-sell text, as styled text.
    Q_PROPERTY(QString message READ message NOTIFY stateChanged)
    // The key of the card's colours in the kit's Theme.planColours.
    Q_PROPERTY(QString planWord READ planWord NOTIFY stateChanged)

public:
    explicit SubscriptionToutFace(QObject* parent = nullptr);
    ~SubscriptionToutFace() override;

    bool shown() const;
    QString title() const { return QStringLiteral("Attention"); }
    QString plan() const;
    QString upSell() const;
    QString message() const;
    QString planWord() const;

    Q_INVOKABLE void show();
    Q_INVOKABLE void acknowledge();

    // What faces built from now on read instead of the session's user holder and the
    // application's preferences (view tests); null restores them.
    static void setSourcesForTesting(const UserStateReader* user,
                                     platform::PreferenceStore* preferences);

protected:
    void build(AppScope& scope) override;

private:
    std::unique_ptr<SubscriptionToutsBloc> _bloc;
};

}  // namespace vennari
