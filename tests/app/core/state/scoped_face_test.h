// Two kinds of engine scope and a face built from one of them, for the scoped face's tests.
#pragma once

#include <QObject>
#include <string>

#include "app/core/state/engine_scope.h"
#include "app/core/state/scoped_face.h"

namespace vennari::test {

class RedScope : public QObject, public EngineScope<RedScope> {
    Q_OBJECT
public:
    explicit RedScope(std::string name = "red") : name(std::move(name)) {}
    std::string name;
};

class BlueScope : public QObject, public EngineScope<BlueScope> {
    Q_OBJECT
};

// Records what it was built from, and how often its state was announced.
class RedFace : public vennari::ScopedFace {
    Q_OBJECT
public:
    explicit RedFace(QObject* parent = nullptr) : ScopedFace(parent) {
        connect(this, &ScopedFace::stateChanged, this, [this] { ++announced; });
    }
    int builds = 0;
    int announced = 0;
    std::string builtFrom;

private:
    void complete() override {
        ++builds;
        if (auto* scope = engineScope<RedScope>())
            builtFrom = scope->name;
    }
};

}  // namespace vennari::test
