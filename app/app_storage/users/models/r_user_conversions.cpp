// The hand-written step of the user file's generated entity mappings.
#include "app/app_storage/users/models/r_user.h"

#include "app/cache/product_cache.h"
#include "app/features/auth/user/domain/entities/user.h"

namespace vennari::users {

void readCachedProduct(const RProduct& record, user::Product& product) {
    product =
        *ProductCache::instance().getProduct(record.id, record.id, [&product] { return product; });
}

}  // namespace vennari::users
