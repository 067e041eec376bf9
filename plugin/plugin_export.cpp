// The shared library's exports are the C functions of vennari_kit_plugin_c_api.h and
// audio_manager_c_api.h, linked in whole from vennari_kit_plugin_core.
#include "plugin/audio_manager_c_api.h"
#include "plugin/vennari_kit_plugin_c_api.h"
