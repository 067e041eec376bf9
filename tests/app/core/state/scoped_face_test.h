// Two kinds of engine scope and a face built from one of them, for the scoped face's tests.
#pragma once

#include <QObject>
#include <string>

#include "app/core/state/engine_scope.h"
#include "app/core/state/scoped_face.h"
#include "platform/clock/fake_clock.h"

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

// A family whose faces wait by name.
class WaitingScope : public QObject, public EngineScope<WaitingScope> {
    Q_OBJECT
public:
    static constexpr bool kFaceWaits = true;
    Clock& clock() { return _clock; }

private:
    FakeClock _clock;
};

// A face that states its scope with ScopeOf: records its builds and what it had then.
template <class Scope>
struct BuildRecord {
    int builds = 0;
    Scope* builtFrom = nullptr;
    bool hadWaits = false;
};

class RedScopeFace : public vennari::ScopedFace, public vennari::ScopeOf<RedScope> {
    Q_OBJECT
public:
    using ScopedFace::ScopedFace;
    BuildRecord<RedScope> record;
    int completes = 0;
    RedScope* scope() const { return _scope; }

private:
    void build(RedScope& scope) override {
        record = {record.builds + 1, &scope, _waits != nullptr};
    }
    void complete() override { ++completes; }
};

class WaitingFace : public vennari::ScopedFace, public vennari::ScopeOf<WaitingScope> {
    Q_OBJECT
public:
    using ScopedFace::ScopedFace;
    BuildRecord<WaitingScope> record;

private:
    void build(WaitingScope& scope) override {
        record = {record.builds + 1, &scope, _waits != nullptr};
    }
};

}  // namespace vennari::test
