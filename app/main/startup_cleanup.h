// The clean-up of processes a previous run left behind (media tools, the audio helper), run at
// every start before anything else. It ends only processes of this user whose image name is
// exactly one this application starts, and never this process or a process it started itself:
// a second window of the running application must not kill the helpers of the first.
#pragma once

#include <string>
#include <vector>

#include "platform/process_control/process_table.h"

namespace vennari {

// The image names, in the order they are looked for.
const std::vector<std::string>& leftoverImageNames();

// Synchronous; never throws. Logs each name found and killed, or the error that ended it.
void ensureCleanStartup(platform::ProcessTable& processes);

}  // namespace vennari
