/*
 * Sends track, screen and identify events as JSON to an analytics HTTP API. Construction fills in
 * missing platform providers and has a pool thread read the address, device and package details,
 * which a queued call then stores in the members. Each sender gives post a path and a function
 * that builds the body; the three builders share context, which describes the app, machine, screen
 * and user from whatever details have arrived by then. _life, watched through LifeToken, tells the
 * queued call and a resumed post whether the object still exists.
 */
#include "app/segment_events/segment_windows.h"
#include "app/core/state/liveness.h"

#include <QGuiApplication>
#include <QLocale>
#include <QMetaObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThreadPool>
#include <QTimeZone>
#include <QWindow>

#include <qcoro/qcoronetworkreply.h>

#include "app/loggers/app_logger.h"

namespace vennari {
namespace {

using Json = nlohmann::ordered_json;

// The given providers, each one not given the platform's.
void fillDefaults(SegmentWindows::Environment& environment) {
    if (!environment.networkInterfaces)
        environment.networkInterfaces = [] { return platform::listNetworkInterfaces(); };
    if (!environment.deviceInfo)
        environment.deviceInfo = [] { return platform::readDeviceInfo(); };
    if (!environment.packageInfo)
        environment.packageInfo = [] { return platform::packageInfo(); };
    if (!environment.screenSize) {
        environment.screenSize = []() -> std::pair<double, double> {
            const auto windows = QGuiApplication::topLevelWindows();
            if (windows.isEmpty())
                return {0.0, 0.0};
            // This is the size of the first window, not of the monitor. Qt gives it in
            // device-independent pixels, so a height of 800 and a width of 1200 at ratio 1.5
            // become {1200, 1800}, height first as context unpacks them.
            const QWindow* first = windows.first();
            const double ratio = first->devicePixelRatio();
            return {first->height() * ratio, first->width() * ratio};
        };
    }
    if (!environment.locale)
        environment.locale = [] { return QLocale::system().name().toStdString(); };
    if (!environment.timeZone)
        environment.timeZone = [] { return QTimeZone::systemTimeZoneId().toStdString(); };
}

// The text form of a JSON value: strings as they are, absent and null as "null".
std::string textOf(const Json& source, const char* key) {
    if (!source.is_object())
        return "null";
    auto it = source.find(key);
    if (it == source.end() || it->is_null())
        return "null";
    // dump() would put quotes around a string; it serves the other types, so 5 becomes "5" and
    // true becomes "true".
    if (it->is_string())
        return it->get<std::string>();
    return it->dump();
}

}  // namespace

SegmentWindows& SegmentWindows::getInstance() {
    return lazyInstance<SegmentWindows>(
        [] { return std::make_unique<SegmentWindows>(buildConfig(), Environment{}); });
}

void SegmentWindows::setInstanceForTesting(std::unique_ptr<SegmentWindows> instance) {
    instanceSlot<SegmentWindows>() = std::move(instance);
}

SegmentWindows::Config SegmentWindows::buildConfig() {
    // The build's analytics endpoint, unless the environment names another (the sandbox's sink,
    // or a test world's on its own ports).
    QString host = QStringLiteral(VENNARI_ANALYTICS_HOST);
    if (qEnvironmentVariableIsSet("VENNARI_ANALYTICS_HOST"))
        host = qEnvironmentVariable("VENNARI_ANALYTICS_HOST");
    // The API's paths are resolved against it: without its closing "/" they would replace its
    // last segment.
    if (!host.endsWith('/'))
        host += '/';
    return {VENNARI_ANALYTICS_WRITE_KEY, QUrl(host)};
}

SegmentWindows::SegmentWindows(Config config, Environment environment)
    : _config(std::move(config)),
      _environment(std::move(environment)),
      _network(std::make_unique<QNetworkAccessManager>()) {
    // Must come before readMachineDetails, which copies the providers: calling an empty one
    // throws, and its detail would be lost.
    fillDefaults(_environment);
    readMachineDetails();
}

SegmentWindows::~SegmentWindows() {
    // Cleared before the aborts below, because an abort finishes its reply and can resume post,
    // which must then see that the object is going and leave its members alone.
    _life->exists = false;
    // Requests still in flight end now, so that their coroutines finish instead of waiting for
    // replies that the manager's destruction would delete unannounced.
    for (QNetworkReply* reply : _network->findChildren<QNetworkReply*>())
        reply->abort();
}

void SegmentWindows::readMachineDetails() {
    LifeToken token(_life);
    // The worker gets copies of the providers, so it touches no member of an object that may be
    // destroyed while it runs. The captured this is used only in the queued call, after the token
    // check.
    auto interfaces = _environment.networkInterfaces;
    auto device = _environment.deviceInfo;
    auto package = _environment.packageInfo;
    QThreadPool::globalInstance()->start([this, token, interfaces, device, package] {
        std::optional<std::string> ip;
        bool ipMissing = false;
        try {
            const auto list = interfaces();
            // The address kept is the first one of the last interface listed.
            for (const auto& entry : list) {
                // One interface without addresses discards the whole result, even an address found
                // earlier: lists {a1, a2} and {b1} keep b1, but {a1, a2} and {} keep nothing.
                if (entry.addresses.empty()) {
                    ipMissing = true;
                    break;
                }
                ip = entry.addresses.front();
            }
            if (list.empty())
                ipMissing = true;
        } catch (...) {
            ipMissing = true;
        }
        if (ipMissing)
            ip.reset();
        std::optional<platform::DeviceInfo> deviceInfo;
        // Each provider has its own try block, so one failure leaves the other details usable, and
        // no exception escapes into the thread pool.
        try {
            deviceInfo = device();
        } catch (...) {
        }
        std::optional<platform::PackageInfo> packageInfo;
        try {
            packageInfo = package();
        } catch (...) {
        }
        // The members are written on the application object's thread and not on the worker, so
        // code running on that thread can read them without a lock.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, token, ip, ipMissing, deviceInfo, packageInfo] {
                // The object may have been destroyed while this call waited in the queue.
                if (!token.alive())
                    return;
                if (ipMissing)
                    Log::printWrapped("SegmentWindows: getIpAddress not found");
                _ip = ip;
                _device = deviceInfo;
                _package = packageInfo;
                _detailsRead = true;
            },
            Qt::QueuedConnection);
    });
}

// Details that were not read, or not read yet, go out as empty text under app and as null under
// device and os; an event is never held back for them.
Json SegmentWindows::context(const std::string& userId, const Json& source) const {
    const bool windows = platform::operatingSystemName() == "windows";
    Json app = Json::object();
    app["build"] = _package ? _package->buildNumber : "";
    app["name"] = _package ? _package->appName : "";
    app["namespace"] = _package ? _package->packageName : "";
    app["version"] = _package ? _package->version : "";
    Json device = Json::object();
    device["manufacturer"] = windows ? "Microsoft" : "Linux";
    // The computer name serves as both device model and os name. Json on both branches gives the
    // conditional a single type.
    device["model"] = _device ? Json(_device->computerName) : Json(nullptr);
    device["type"] = platform::operatingSystemName();
    Json os = Json::object();
    os["type"] = platform::operatingSystemName();
    os["name"] = _device ? Json(_device->computerName) : Json(nullptr);
    os["userName"] = _device ? Json(_device->userName) : Json(nullptr);
    os["version"] = _device ? Json(_device->majorVersion) : Json(nullptr);
    os["buildNumber"] = _device ? Json(_device->buildNumber) : Json(nullptr);
    os["platformId"] = _device ? Json(_device->platformId) : Json(nullptr);
    os["productName"] = _device ? Json(_device->productName) : Json(nullptr);
    os["deviceId"] = _device ? Json(_device->deviceId) : Json(nullptr);
    const auto [height, width] = _environment.screenSize();
    Json screen = Json::object();
    screen["height"] = double(height);
    screen["width"] = double(width);
    // email and names come from the event's own properties or traits, in text form. screenBody
    // passes an empty object, so a screen event carries the text "null" for all three. The id is
    // the caller's userId, not an entry of source.
    Json traits = Json::object();
    traits["app_version"] = _package ? _package->version : "";
    traits["email"] = textOf(source, "email");
    traits["firstName"] = textOf(source, "firstName");
    traits["id"] = userId;
    traits["lastName"] = textOf(source, "lastName");

    Json context = Json::object();
    context["app"] = std::move(app);
    context["device"] = std::move(device);
    context["ip"] = orNull(_ip);
    context["library"] = Json{{"name", "http"}};
    context["locale"] = _environment.locale();
    // Constant values; the interfaces read earlier play no part here.
    context["network"] = Json{{"cellular", false}, {"wifi", true}};
    context["os"] = std::move(os);
    context["screen"] = std::move(screen);
    context["timezone"] = _environment.timeZone();
    context["traits"] = std::move(traits);
    return context;
}

Json SegmentWindows::trackBody(const std::string& userId, const std::string& event,
                               const Json& properties) const {
    // Json is the ordered variant, so keys are sent in the order they are set.
    Json body = Json::object();
    body["writeKey"] = _config.writeKey;
    body["userId"] = userId;
    body["event"] = event;
    body["anonymousId"] = userId;
    body["context"] = context(userId, properties);
    body["integrations"] = Json::object();
    body["type"] = "track";
    // Keeps the value an object: null, an array or other non-object input is sent as {}.
    body["properties"] =
        properties.is_object() && !properties.empty() ? properties : Json::object();
    return body;
}

Json SegmentWindows::screenBody(const std::string& userId, const std::string& name) const {
    Json body = Json::object();
    body["writeKey"] = _config.writeKey;
    body["name"] = name;
    body["userId"] = userId;
    body["anonymousId"] = userId;
    body["context"] = context(userId, Json::object());
    body["integrations"] = Json::object();
    body["type"] = "screen";
    body["properties"] = Json::object();
    return body;
}

Json SegmentWindows::identifyBody(const std::string& userId, const Json& traits) const {
    Json body = Json::object();
    body["writeKey"] = _config.writeKey;
    body["userId"] = userId;
    body["anonymousId"] = userId;
    body["context"] = context(userId, traits);
    body["integrations"] = Json::object();
    // Copied from the finished context, which must therefore be set first. These are the few
    // traits context picks out, while the caller's full set goes under properties.
    body["traits"] = body["context"]["traits"];
    body["type"] = "identify";
    body["properties"] = traits.is_object() && !traits.empty() ? traits : Json::object();
    return body;
}

// Arguments are taken by value so that they live in the coroutine frame. The builder refers to
// them there, and the co_await keeps the frame until post is done; screen and identify rely on the
// same.
QCoro::Task<bool> SegmentWindows::track(std::string userId, std::string event, Json properties) {
    co_return co_await post(
        "v1/track", [&] { return trackBody(userId, event, properties); },
        "SegmentWindows: _trackApi failed, ");
}

QCoro::Task<bool> SegmentWindows::screen(std::string userId, std::string name) {
    co_return co_await post(
        "v1/screen", [&] { return screenBody(userId, name); },
        "SegmentWindows: _screenApi failed, ");
}

QCoro::Task<bool> SegmentWindows::identify(std::string userId, Json traits) {
    co_return co_await post(
        "v1/identify", [&] { return identifyBody(userId, traits); },
        "SegmentWindows: _identityApi failed, ");
}

// Gives true only for HTTP status 200. It takes a function and not a ready body so that an
// exception while building is caught here, logged with the sender's prefix and turned into false.
QCoro::Task<bool> SegmentWindows::post(std::string path, std::function<Json()> makeBody,
                                       std::string failurePrefix) {
    Json body;
    try {
        body = makeBody();
    } catch (const std::exception& e) {
        Log::printWrapped(failurePrefix + e.what());
        co_return false;
    }
    // Taken before the wait, while the object surely exists; afterwards it is the only way to
    // tell.
    LifeToken token(_life);
    // The relative path is added after the host's closing slash: a host path of /in/ gives
    // /in/v1/track.
    QNetworkRequest request(_config.apiHost.resolved(QUrl(QString::fromStdString(path))));
    // What a plain text body is sent as when the client sets no type of its own.
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("text/plain; charset=utf-8"));
    // Compact output with invalid UTF-8 replaced by U+FFFD. The default handler would throw here,
    // outside the try block, for example on a badly encoded property.
    const std::string text = body.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
    QNetworkReply* reply = _network->post(request, QByteArray::fromStdString(text));
    co_await reply;
    // Placed ahead of the token check so that the reply is released on both paths. Deletion waits
    // for the event loop, so reading the reply below is still valid.
    reply->deleteLater();
    if (!token.alive())
        co_return false;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A status means the server answered, so a 404 gives false without a log line. Without one, as
    // after a failed connection, the error text is logged.
    if (status.isValid())
        co_return status.toInt() == 200;  // other statuses are not reported
    Log::printWrapped(failurePrefix + reply->errorString().toStdString());
    co_return false;
}

}  // namespace vennari
