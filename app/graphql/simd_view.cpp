#include "app/graphql/simd_view.h"

#include "app/graphql/answer_document.h"

namespace vennari::graphql {

Json SimdView::toJson() const {
    // As the general parser reads the same text.
    return toGeneralValue(_value);
}

}  // namespace vennari::graphql
