// What the views may load over the network: only from the service's own origins (scheme, host
// and port). A picture named by outside text (a name or a message holding markup, should one
// ever be drawn as rich text) would otherwise make the application fetch any address, on the
// user's network too, the moment it shows. Local files, resources and image providers are not
// network loads and pass.
// install() sets the engine's network access factory; the managers it makes are used on the
// engine's loader threads and read the process's one list of origins under its own lock.
// Pictures the service names (a user's picture on its picture store) are trusted one by one by
// the faces that hand them to a view.
#pragma once

#include <QStringList>
#include <QUrl>

class QQmlEngine;

namespace vennari {

class ViewNetworkGuard {
public:
    // The origin of an address as the guard compares it: "scheme://host:port", the port given
    // even when it is the scheme's default; empty for an address that is not a network one.
    static QString originOf(const QUrl& url);

    // True when a load of `url` may go out: not a network address, or one of `allowed`.
    static bool allows(const QStringList& allowed, const QUrl& url);

    // Makes the engine's network loads pass only to the origins of `serviceAddresses`
    // (addresses of the service's endpoints; those that are empty or not network ones are
    // skipped). A refused load fails at once and is logged without its query.
    static void install(QQmlEngine& engine, const QStringList& serviceAddresses);

    // Lets the views load from the origin of `address`, an address the service gave (a
    // picture's); any thread.
    static void trust(const QUrl& address);

    // The origins loads may go to now; any thread.
    static QStringList allowed();
};

}  // namespace vennari
