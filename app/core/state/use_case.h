// What the state holders' use cases are built on: each is a small class over the one repository
// it was built with, forwarding its calls there.
#pragma once

#include <memory>
#include <utility>

namespace vennari {

template <class Repository>
class UseCaseOf {
public:
    explicit UseCaseOf(std::shared_ptr<Repository> repository)
        : _repository(std::move(repository)) {}

protected:
    std::shared_ptr<Repository> _repository;
};

}  // namespace vennari
