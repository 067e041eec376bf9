// C interface between the runner's engine and the libraries it hosts (the application and the
// native plug-ins). Every deliverable reaches the engine only through these function tables,
// so no deliverable links against another's symbols and each owns what it allocates.
// Everything here is called on the runner's main thread.
#ifndef VENNARI_PLATFORM_CHANNELS_EMBEDDER_API_H
#define VENNARI_PLATFORM_CHANNELS_EMBEDDER_API_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VennariMessenger VennariMessenger;
typedef struct VennariPluginRegistrar VennariPluginRegistrar;
typedef struct VennariMessageResponseHandle VennariMessageResponseHandle;

// Reply to a sent message; called exactly once per accepted send. `data` is null with size 0
// when nobody handled the message or the engine was torn down first.
typedef void (*VennariBinaryReply)(const uint8_t* data, size_t size, void* user_data);

typedef struct {
    size_t struct_size;
    const char* channel;
    const uint8_t* message;
    size_t message_size;
    // Pass to send_response exactly once; it is released by that call.
    const VennariMessageResponseHandle* response_handle;
} VennariMessage;

typedef void (*VennariMessageCallback)(VennariMessenger* messenger, const VennariMessage* message,
                                       void* user_data);
typedef void (*VennariRegistrarDestroyed)(VennariPluginRegistrar* registrar, void* user_data);

typedef struct {
    size_t struct_size;
    // Messenger.
    bool (*send)(VennariMessenger* messenger, const char* channel, const uint8_t* message,
                 size_t message_size, VennariBinaryReply reply, void* user_data);
    bool (*send_response)(VennariMessenger* messenger, const VennariMessageResponseHandle* handle,
                          const uint8_t* data, size_t size);
    // A null callback removes the channel's handler.
    void (*set_callback)(VennariMessenger* messenger, const char* channel,
                         VennariMessageCallback callback, void* user_data);
    // Registrar.
    VennariMessenger* (*registrar_messenger)(VennariPluginRegistrar* registrar);
    void (*registrar_set_destruction_handler)(VennariPluginRegistrar* registrar,
                                              VennariRegistrarDestroyed handler, void* user_data);
} VennariEmbedderApi;

// Both handle kinds start with a pointer to the engine's function table.
struct VennariMessenger {
    const VennariEmbedderApi* api;
};
struct VennariPluginRegistrar {
    const VennariEmbedderApi* api;
};

#ifdef __cplusplus
}
#endif

#endif
