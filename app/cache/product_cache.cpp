#include "app/cache/product_cache.h"

namespace vennari {

ProductCache& ProductCache::instance() {
    static ProductCache cache;
    return cache;
}

std::shared_ptr<const user::Product> ProductCache::getProduct(
    std::string_view productId, std::string_view storedProductId,
    const std::function<user::Product()>& fromStored) {
    const std::string key(productId);
    if (const auto it = _products.find(key); it != _products.end())
        return it->second;
    if (storedProductId != productId || !fromStored)
        return nullptr;
    auto product = std::make_shared<const user::Product>(fromStored());
    _products.emplace(key, product);
    return product;
}

void ProductCache::clearCache() {
    _products.clear();
}

}  // namespace vennari
