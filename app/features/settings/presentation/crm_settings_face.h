// QML face of the CRM settings page (CrmSettings): the open-CRM-contact switch with its call
// directions, the notes switch and the notes location, each change saved at once by
// CrmSettingsBloc. Reads the SettingsScope of its engine; without one it shows nothing. UI
// thread; owned by the QML object tree.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <memory>

#include <nlohmann/json.hpp>

#include "app/core/state/owned_holder.h"
#include "app/features/settings/bloc/crm_settings/crm_settings_bloc.h"
#include "app/features/settings/presentation/settings_faces.h"

namespace vennari {

class CrmSettingsFace : public vennari::SettingsPageFace {
    Q_OBJECT
    QML_NAMED_ELEMENT(CrmSettings)
    Q_PROPERTY(bool openDeeplink READ openDeeplink NOTIFY stateChanged)
    Q_PROPERTY(bool inbound READ inbound NOTIFY stateChanged)
    Q_PROPERTY(bool outbound READ outbound NOTIFY stateChanged)
    Q_PROPERTY(bool notes READ notes NOTIFY stateChanged)
    Q_PROPERTY(bool softphoneLocation READ softphoneLocation NOTIFY stateChanged)
    Q_PROPERTY(bool crmLocationEnabled READ crmLocationEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool softphoneLocationEnabled READ softphoneLocationEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY stateChanged)

public:
    explicit CrmSettingsFace(QObject* parent = nullptr);
    ~CrmSettingsFace() override;
    bool openDeeplink() const;
    bool inbound() const;
    bool outbound() const;
    bool notes() const;
    bool softphoneLocation() const;
    // Whether a location row can be chosen now.
    bool crmLocationEnabled() const;
    bool softphoneLocationEnabled() const;
    bool saving() const;

    Q_INVOKABLE void setOpenDeeplink(bool on);
    // A tap on the "Inbound calls" (true) or "Outbound calls" row: flips that direction unless
    // both would end up off.
    Q_INVOKABLE void flipDirection(bool inboundRow);
    Q_INVOKABLE void setNotes(bool on);
    Q_INVOKABLE void chooseLocation(bool softphone);

protected:
    void build(SettingsScope& scope) override;

private:
    // A change on a loaded page: its event to the holder, then its analytics event.
    template <class Event>
    void change(Event event, const char* analytics, const nlohmann::ordered_json& properties);
    OwnedHolder<CrmSettingsBloc> _bloc;
};

}  // namespace vennari
