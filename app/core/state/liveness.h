// Lifetimes across co_await and of process-wide singletons.
#pragma once

#include <memory>
#include <utility>

namespace vennari {

// Shared by an owner (a state holder or a service) with its emitters and running tasks: tells
// them whether the owner still exists and is open, without keeping it alive. The owner clears
// `exists` first in its destructor.
struct HolderLife {
    bool exists = true;
    bool closed = false;
};

// A task's weak view of its owner; check it after every await.
class LifeToken {
public:
    explicit LifeToken(std::weak_ptr<HolderLife> life) : _life(std::move(life)) {}
    // The owner exists and is not closed.
    bool alive() const {
        auto life = _life.lock();
        return life && life->exists && !life->closed;
    }

private:
    std::weak_ptr<HolderLife> _life;
};

// The process-wide instance of a singleton service: empty until its first use, replaced by
// setInstanceForTesting.
template <class Service>
std::unique_ptr<Service>& instanceSlot() {
    static std::unique_ptr<Service> instance;
    return instance;
}

// The process-wide instance, made by `make` (which gives a std::unique_ptr<Service>) on first use.
template <class Service, class Make>
Service& lazyInstance(Make make) {
    auto& slot = instanceSlot<Service>();
    if (!slot)
        slot = make();
    return *slot;
}

}  // namespace vennari
