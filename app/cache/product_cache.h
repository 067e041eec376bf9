#pragma once
// ProductCache: one product entity per product id, so that the many conversions of the stored
// user do not rebuild the product each time. Process-wide, UI thread only; the user state holder
// clears it each time it stores a user, so a changed plan is seen.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "app/features/auth/user/domain/entities/user.h"

namespace vennari {

class ProductCache {
public:
    static ProductCache& instance();

    // The cached product of productId; else, when the stored product carries that id, the product
    // built from it (fromStored), cached and returned; else none, and nothing is cached.
    std::shared_ptr<const user::Product> getProduct(
        std::string_view productId, std::string_view storedProductId,
        const std::function<user::Product()>& fromStored);
    void clearCache();

private:
    ProductCache() = default;
    std::unordered_map<std::string, std::shared_ptr<const user::Product>> _products;
};

}  // namespace vennari
