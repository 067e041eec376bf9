// QML face of ShellCubit for the placeholder root view.
//
// An element that the root view declares rather than a per-engine singleton: it is then built
// the way every page's face is (ScopeOf<AppScope>, from the scope of the engine that loads the
// view, which a test fills with fakes), and its holder lives as long as the view that shows it, not
// as long as the engine.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <memory>

#include "app/core/state/scoped_face.h"
#include "app/main/app_scope.h"

namespace vennari {

class ShellCubit;

class ShellFace : public vennari::ScopedFace,
                  public vennari::ScopeOf<AppScope> {  // namespace written out for QML tooling
    Q_OBJECT
    QML_NAMED_ELEMENT(Shell)
    Q_PROPERTY(NativeBridge nativeBridge READ nativeBridge NOTIFY stateChanged)

public:
    // Whether the native plug-in answers: asked once when the shell is built.
    enum class NativeBridge { Checking, Connected, Unavailable };
    Q_ENUM(NativeBridge)

    explicit ShellFace(QObject* parent = nullptr);
    ~ShellFace() override;

    // Unavailable when there is no application scope to ask through.
    NativeBridge nativeBridge() const;

protected:
    void build(AppScope& scope) override;

private:
    std::unique_ptr<ShellCubit> _cubit;
};

}  // namespace vennari
