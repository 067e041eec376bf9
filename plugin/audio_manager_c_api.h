/* The audio manager's C exports that the plug-in itself uses. */
#ifndef VENNARI_KIT_AUDIO_MANAGER_C_API_H
#define VENNARI_KIT_AUDIO_MANAGER_C_API_H

#include <stdbool.h>
#include <wchar.h>

#include "plugin/vennari_kit_plugin_c_api.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*VolumeChangeCallback)(float volume, bool muted);
typedef void (*DeviceMigrationCallback)(const wchar_t* endpointId);

VENNARI_KIT_EXPORT void RegisterVolumeChangeCallback(VolumeChangeCallback callback);
VENNARI_KIT_EXPORT void RegisterInputVolumeChangeCallback(VolumeChangeCallback callback);
VENNARI_KIT_EXPORT void RegisterDeviceMigrationCallback(DeviceMigrationCallback callback);
VENNARI_KIT_EXPORT void StopAudioManager(void);
VENNARI_KIT_EXPORT bool SetApplicationInputVolumeThreadSafe(float volume);

#ifdef __cplusplus
}
#endif

#endif
