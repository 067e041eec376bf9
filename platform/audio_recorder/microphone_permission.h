// Whether the operating system lets this application use the microphone. Qt-free; any thread.
#pragma once

namespace vennari::platform {

bool microphonePermission();

}  // namespace vennari::platform
