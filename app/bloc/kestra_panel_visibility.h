// Whether the assistant's side panel is open or opening. Process-wide: the home screen writes it
// as its panel opens and closes, the application state holder reads it to close the panel for a
// link. UI thread only.
#pragma once

namespace vennari::kestra_panel_visibility {

bool visible();
void setVisible(bool visible);

}  // namespace vennari::kestra_panel_visibility
