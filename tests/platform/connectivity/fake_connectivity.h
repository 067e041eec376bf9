// Test double of the platform's connectivity: the test sets what a check answers and reports
// changes itself. Answers on a later loop turn, as the real one does.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <map>

#include "platform/connectivity/connectivity.h"

namespace vennari::test {

class FakeConnectivity final : public platform::Connectivity {
public:
    Results current = {platform::ConnectivityResult::wifi};
    int checks = 0;

    void checkConnectivity(Listener done) override {
        ++checks;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [done = std::move(done), results = current] { done(results); }, Qt::QueuedConnection);
    }
    std::shared_ptr<void> onConnectivityChanged(Listener listener) override {
        const int id = _nextId++;
        _listeners->emplace(id, std::move(listener));
        std::weak_ptr<std::map<int, Listener>> weak = _listeners;
        return std::shared_ptr<void>(nullptr, [weak, id](void*) {
            if (auto listeners = weak.lock())
                listeners->erase(id);
        });
    }
    // A change as the platform reports it.
    void report(Results results) {
        current = results;
        auto listeners = *_listeners;
        for (auto& [id, listener] : listeners)
            listener(results);
    }
    size_t listenerCount() const { return _listeners->size(); }

private:
    std::shared_ptr<std::map<int, Listener>> _listeners =
        std::make_shared<std::map<int, Listener>>();
    int _nextId = 1;
};

}  // namespace vennari::test
