// The message-sync manager joined to the messages feature's data layer: its repository is the
// feature's message repository, and the feature's state holders read the manager's facts (the
// conversation open on screen, when a thread's unread state was cleared) through the message
// sync port. The manager and the data layer do not know each other; the entry point installs
// this once at start-up. UI thread only.
#pragma once

namespace vennari {

// Installs the repository factory and the port; both stay for the life of the process.
void bindMessageSync();

}  // namespace vennari
