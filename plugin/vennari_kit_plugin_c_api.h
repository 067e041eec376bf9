/* The tone plug-in's registration export. */
#ifndef VENNARI_KIT_PLUGIN_C_API_H
#define VENNARI_KIT_PLUGIN_C_API_H

#include "platform/channels/embedder_api.h"

#if defined(_WIN32)
#define VENNARI_KIT_EXPORT __declspec(dllexport)
#else
/* Keeps the function exported even when the library is built with hidden symbols by default. */
#define VENNARI_KIT_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* C linkage keeps the name unmangled, so it can be looked up as written. */
VENNARI_KIT_EXPORT void VennariKitPluginRegisterWithRegistrar(VennariPluginRegistrar* registrar);

#ifdef __cplusplus
}
#endif

#endif
