// Apart from the Qt code of the tests: GLib's headers have members named like Qt's keywords.
#include "tests/platform/address_book/session_bus.h"

#include <gio/gio.h>

namespace vennari::test {

void outliveSessionBus() {
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        g_object_unref(bus);
    }
}

}  // namespace vennari::test
