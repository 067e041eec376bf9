// What a family's views are built from lives in one scope per QML engine: the session (or a
// view test) attaches it to the engine, which owns it and destroys it after every QML object, and
// a face finds it there once QML has completed the face (ScopedFace::engineScope). A scope class
// derives from QObject first and from EngineScope<itself>, which gives it `attach` and `of`.
// UI thread only.
#pragma once

#include <QQmlEngine>
#include <memory>
#include <stdexcept>
#include <string>

namespace vennari {

template <class Scope>
class EngineScope {
public:
    // Hands `scope` to `engine`, which deletes it as one of its children, after the objects and
    // singletons it created, so no face outlives what it was built from. One scope of a kind per
    // engine: attaching a second is a programming error (std::logic_error).
    static Scope& attach(QQmlEngine& engine, std::unique_ptr<Scope> scope) {
        if (of(&engine))
            throw std::logic_error(std::string(Scope::staticMetaObject.className()) +
                                   ": the engine has one already");
        scope->setParent(&engine);
        return *scope.release();
    }

    // The scope of this kind attached to `engine`; null when there is none or no engine.
    static Scope* of(const QQmlEngine* engine) {
        return engine ? engine->template findChild<Scope*>(QString(), Qt::FindDirectChildrenOnly)
                      : nullptr;
    }

protected:
    EngineScope() = default;
    ~EngineScope() = default;
};

}  // namespace vennari
