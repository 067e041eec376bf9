// The faces whose holders are built from the application scope (app/main/app_scope.h): the
// shell's, the sign-in screens' and the home screen's. A face builds its holder in
// build(AppScope&), called once QML has completed it (vennari::ScopedFace).
#pragma once

#include "app/core/state/scoped_face.h"
#include "app/main/app_scope.h"

namespace vennari {

class AppFace : public vennari::ScopedFace {
    Q_OBJECT
    QML_ANONYMOUS
public:
    using ScopedFace::ScopedFace;

protected:
    virtual void build(AppScope& scope) = 0;

private:
    void complete() final {
        if (auto* scope = engineScope<AppScope>())
            build(*scope);
    }
};

}  // namespace vennari
