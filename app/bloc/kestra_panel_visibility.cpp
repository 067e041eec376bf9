#include "app/bloc/kestra_panel_visibility.h"

namespace vennari::kestra_panel_visibility {
namespace {
bool gVisible = false;
}

bool visible() {
    return gVisible;
}

void setVisible(bool visible) {
    gVisible = visible;
}

}  // namespace vennari::kestra_panel_visibility
