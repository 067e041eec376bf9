// The base of every face whose state holder is built from a scope attached to its QML engine
// (EngineScope). QML creates the face, sets its properties, then completes it: only then does
// the face know its engine (qmlEngine(this)), so the holder is built in complete(), not in the
// constructor. A view test thus gives a face fakes by attaching a scope built from them to its
// engine before loading. UI thread only; owned by the QML object tree that declares it.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>

#include <memory>

#include "app/core/state/debouncer.h"
#include "app/core/state/state_holder_face.h"

namespace vennari {

// What a face's scope lookup (ScopeOf) does once QML has completed the face.
class FaceScopeLookup {
public:
    virtual void completeFrom(const QQmlEngine* engine) = 0;
    // The scope was found and is still there.
    virtual bool hasScope() const = 0;

protected:
    ~FaceScopeLookup() = default;
};

// Bases are named with their namespace: Qt 6.4's QML type registrar matches base classes by
// the name written here, and without it QML tooling cannot tell that a face is a QObject. For
// the same reason a face's first base is never a template: the registrar cannot name one.
class ScopedFace : public vennari::StateHolderFace, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    // Known to QML tooling as a QObject base, not creatable.
    QML_ANONYMOUS
    // The face's scope is there: without it a view shows nothing of its family.
    Q_PROPERTY(bool available READ available NOTIFY stateChanged)
public:
    using StateHolderFace::StateHolderFace;

    // Whether the face's ScopeOf found its scope and the scope is still there; false before QML
    // completed the face, and for a face without a scope. A face that finds its scope itself
    // (complete()), or whose view shows on something narrower, answers by overriding it.
    virtual bool available() const;

    void classBegin() override {}
    // Runs the face's ScopeOf lookup and build step, or else complete(), then announces the new
    // state: bindings read the face before it completed, when it had no holder yet.
    void componentComplete() final;

protected:
    // Finds the face's scope (engineScope) and, when there is one, creates the holder from it,
    // follows it and starts it; without a scope the face stays without a holder. Called once,
    // for a face without a ScopeOf base (which finds the scope and calls the face's build).
    virtual void complete() {}

    // The scope of kind `Scope` attached to this face's engine; null when the face has no engine
    // or the engine no such scope.
    template <class Scope>
    Scope* engineScope() const {
        return Scope::of(qmlEngine(this));
    }

private:
    const FaceScopeLookup* _lookup = nullptr;
};

// A face's scope of kind `Scope`, as its second base beside ScopedFace: once QML has completed
// the face, the scope attached to its engine is kept in `_scope` and, when there is one, the
// face's build step runs with it. `_scope` is guarded: while a window is torn down a page may
// outlive the engine's scope, and then reads null. The QML type registrar reads only a face's first
// base, so this one may be a template: a face states its scope type and its build step, nothing
// more. A family whose faces wait by name (searches, load-more, pill holds) says so in its scope
// (`static constexpr bool kFaceWaits = true;`, with `Clock& clock()`): each face then has its
// `_waits` from the scope's clock before its build step; they end with the face.
template <class Scope>
class ScopeOf : public FaceScopeLookup {
protected:
    ScopeOf() = default;
    ~ScopeOf() = default;
    virtual void build(Scope& scope) = 0;
    QPointer<Scope> _scope;
    std::unique_ptr<Debouncer> _waits;

private:
    bool hasScope() const final { return !_scope.isNull(); }
    void completeFrom(const QQmlEngine* engine) final {
        _scope = Scope::of(engine);
        if (!_scope)
            return;
        if constexpr (requires { requires Scope::kFaceWaits; })
            _waits = std::make_unique<Debouncer>(_scope->clock());
        build(*_scope);
    }
};

}  // namespace vennari
