/* The audio manager's C exports: a native caller starts the manager, lists devices, routes this
 * process's audio and hears of changes through three callbacks. Any thread unless noted; texts
 * are zero-terminated wide texts. Returned texts stay valid until the same export is called
 * again. */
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

/* True when the helper thread runs (also when it already ran). Not concurrently with Stop. */
VENNARI_KIT_EXPORT bool StartAudioManager(void);
/* Ends the helper thread and waits for it. Never from a callback. */
VENNARI_KIT_EXPORT void StopAudioManager(void);
/* JSON arrays of {"id","name"}; "[]" when the manager does not run. */
VENNARI_KIT_EXPORT const wchar_t* GetAvailableAudioDevicesThreadSafe(void);
VENNARI_KIT_EXPORT const wchar_t* GetAvailableInputDevicesThreadSafe(void);
/* The device carrying this process's output; empty when none or not running. */
VENNARI_KIT_EXPORT const wchar_t* GetCurrentAudioSessionDeviceThreadSafe(void);
/* The posting exports: true means only that the request was queued. */
VENNARI_KIT_EXPORT bool SetApplicationAudioDeviceThreadSafe(const wchar_t* endpointId);
VENNARI_KIT_EXPORT bool SetApplicationInputDeviceThreadSafe(const wchar_t* endpointId);
VENNARI_KIT_EXPORT bool SetApplicationVolumeThreadSafe(float volume);
VENNARI_KIT_EXPORT bool SetApplicationInputVolumeThreadSafe(float volume);
VENNARI_KIT_EXPORT bool SetUserChangeGracePeriodThreadSafe(bool active);
VENNARI_KIT_EXPORT bool TestLoggingAndMonitoringThreadSafe(void);
/* Callbacks run on the helper thread, one at a time, without the manager's lock held. */
VENNARI_KIT_EXPORT void RegisterDeviceMigrationCallback(DeviceMigrationCallback callback);
VENNARI_KIT_EXPORT void RegisterVolumeChangeCallback(VolumeChangeCallback callback);
VENNARI_KIT_EXPORT void RegisterInputVolumeChangeCallback(VolumeChangeCallback callback);
VENNARI_KIT_EXPORT bool TriggerTestDeviceMigration(const wchar_t* endpointId);

#ifdef __cplusplus
}
#endif

#endif
