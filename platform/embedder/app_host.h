/* The application's one entry point and what the runner hands it. C linkage, so that the
 * runner can find it by name in the application library it loads at run time. */
#ifndef VENNARI_PLATFORM_EMBEDDER_APP_HOST_H
#define VENNARI_PLATFORM_EMBEDDER_APP_HOST_H

#include <stddef.h>

#include "platform/channels/embedder_api.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VENNARI_APP_HOST_VERSION 1

typedef struct {
    size_t struct_size;
    int version; /* VENNARI_APP_HOST_VERSION */
    int argc;
    char** argv;
    /* The engine's messenger: the application's only way to the runner and the plug-ins. */
    VennariMessenger* messenger;
    /* The main window, created by the runner (a QQuickView): the application loads its root
     * view into it. The runner shows it once the entry point has returned. */
    void* main_view;
} VennariAppHost;

/* Sets the application up on the caller's thread, which then runs the event loop.
 * Returns 0 on success; any other value ends the process with exit code 1. */
typedef int (*VennariAppMainFn)(const VennariAppHost* host);
#define VENNARI_APP_MAIN_SYMBOL "VennariAppMain"

#ifdef __cplusplus
}
#endif

#endif
