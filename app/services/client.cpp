/*
 * Runs GraphQL operations through a chain of links and keeps the process-wide state they share:
 * settings, token source, link objects and logging switches. A query or mutation goes from runOnce
 * through execute to the sign-in check, error handling, logging, token header and HTTP; a
 * subscription shares the first three and ends in the real-time link. Events come back the same
 * way, and resultOf turns them into results under the error policy. The links are lazy streams, so
 * nothing is sent before the first event is awaited. client() installs the real-time link unless
 * one was set before; until then a subscription gets one error event.
 */
#include "app/services/client.h"
#include "app/services/variables_mask.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cctype>
#include <stdexcept>

#include <qcoro/qcorofuture.h>

#include "app/core/state/process_state_resets.h"
#include "app/graphql/graphql_client.h"
#include "app/graphql/operation_exception.h"
#include "app/loggers/app_events.h"
#include "app/loggers/app_logger.h"
#include "app/services/appsync_websocket_link.h"
#include "app/services/graphql_answer.h"
#include "app/services/http_post.h"

#ifndef VENNARI_GRAPHQL_HTTP_ENDPOINT
// Defaults for what the build leaves undefined. settings() copies the three values once, into an
// object that can be changed at run time.
#define VENNARI_GRAPHQL_HTTP_ENDPOINT ""
#endif
#ifndef VENNARI_GRAPHQL_REALTIME_ENDPOINT
#define VENNARI_GRAPHQL_REALTIME_ENDPOINT ""
#endif
#ifndef VENNARI_GRAPHQL_API_KEY
#define VENNARI_GRAPHQL_API_KEY ""
#endif

namespace vennari {

using graphql::OperationException;
using graphql::OperationResult;

namespace {

using Json = nlohmann::ordered_json;

// The client's default request time-out.
constexpr int kRequestTimeoutMs = 30'000;

// Not owned: the source must be taken out with clearAccessTokenSource before it is destroyed,
// since the functions below follow the bare pointer.
AccessTokenSource* gTokenSource = nullptr;
// The id from the last token that could be decoded; userId() falls back on it when the present
// token cannot be.
std::optional<std::string> gCachedUserId;

// WARN is left out, so the lines that ask here stay silent at that level. Lines written with
// Log::e do not ask and appear regardless.
bool errorLinesWanted() {
    return ServiceClient::loggingEnabled &&
           (link::LoggingLink::loggingLevel == LoggingLevelEnum::ERROR ||
            link::LoggingLink::loggingLevel == LoggingLevelEnum::INFO);
}

QNetworkAccessManager& graphqlNetwork() {
    static QNetworkAccessManager* manager = new QNetworkAccessManager();
    return *manager;
}

// Runs of white space become one blank; the ends are trimmed.
std::string collapseWhiteSpace(const std::string& text) {
    std::string out;
    // A run of white space is only noted here and written when the next visible character arrives.
    // A run at the end therefore leaves nothing, and one at the start is dropped because out is
    // still empty.
    bool blank = false;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            blank = true;
            continue;
        }
        if (blank && !out.empty())
            out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

std::string variablesText(const Json& variables) {
    if (!variables.is_object() || variables.empty())
        return "{}";
    // Texts masked: with logging on, these lines go to the support files and the log store.
    std::string text = maskedVariables(variables).dump();
    // dump() puts no blanks between tokens, so what goes here are blanks inside keys and string
    // values: "a b" is shown as "ab". The result is for reading, not for parsing back.
    text.erase(std::remove_if(text.begin(), text.end(),
                              [](char c) { return std::isspace(static_cast<unsigned char>(c)); }),
               text.end());
    return text;
}

// The terminal link of the subscription chain while no real-time link exists.
class NoSubscriptionLink final : public link::Link {
public:
    // The subscriber does receive this error, since ErrorHandlingLink lets a subscription's errors
    // through; the stream then ends.
    link::Stream request(link::Request, link::Forward) override {
        link::Event event{
            std::nullopt,
            link::Error{
                link::Error::Kind::other, "AppSyncWebSocketLink: no real-time link", {}, false}};
        co_yield event;
    }
};

// One static object holds the links, and the chains are lists of bare pointers into it. The
// real-time link is the exception: it can be replaced, and must live as long as the streams
// started through it.
struct Chains {
    link::LoggedInCheckLink loggedIn;
    link::ErrorHandlingLink errors;
    link::LoggingLink logging;
    link::AuthLink auth;
    link::HttpLink http;
    NoSubscriptionLink noSubscriptions;
    std::shared_ptr<link::SubscriptionLink> realtime;

    // The order matters. The sign-in check stands outside the error link, which would otherwise
    // drop its refusal and leave the caller with no response at all. The error link in turn wraps
    // the links whose errors it sorts, and the token is added last before sending.
    std::vector<link::Link*> httpChain() { return {&loggedIn, &errors, &logging, &auth, &http}; }
    // There is no AuthLink here: the real-time client obtains the token through the settings that
    // client() gives it.
    std::vector<link::Link*> subscriptionChain() {
        return {&loggedIn, &errors, &logging,
                realtime ? static_cast<link::Link*>(realtime.get()) : &noSubscriptions};
    }
};

Chains& chains() {
    static Chains value;
    return value;
}

// Makes the function that passes a request to the link at index, together with the function for
// index + 1. For a query, index 0 is the sign-in check, whose forward reaches the error link at 1,
// and so on to HTTP at 4, which calls no further. Each step owns its copy of the list, because a
// stream can outlive the call that made it.
link::Forward forwardFrom(std::vector<link::Link*> links, size_t index) {
    return [links = std::move(links), index](link::Request request) -> link::Stream {
        if (index >= links.size())
            throw std::logic_error("the link chain has no further link");
        return links[index]->request(std::move(request), forwardFrom(links, index + 1));
    };
}

// Variables that are not an object, null among them, go out as {}.
link::Request requestOf(const graphql::GraphQLDocument& document, const Json& variables) {
    link::Request request;
    request.document = document.text;
    request.variables = variables.is_object() ? variables : Json::object();
    return request;
}

// Expects an event with either an error or a response. An error event becomes an exception under
// any policy. When a response lists errors, the policy "none" gives the exception without data,
// "ignore" gives the data without the exception, and any other policy gives both.
OperationResult resultOf(const link::Event& event, graphql::ErrorPolicy policy) {
    OperationResult result;
    if (event.error) {
        result.exception = std::make_exception_ptr(
            OperationException(OperationException::Kind::linkError, event.error->text()));
        return result;
    }
    const link::Response& response = *event.response;
    const bool hasErrors = response.errors.is_array() && !response.errors.empty();
    if (hasErrors && policy != graphql::ErrorPolicy::ignore)
        result.exception = std::make_exception_ptr(OperationException(
            OperationException::Kind::graphqlErrors, response.errors.dump(), response.errors));
    if (!hasErrors || policy != graphql::ErrorPolicy::none)
        if (response.data.document() || (response.data && !response.data->is_null()))
            result.data = response.data;
    return result;
}

// The first event of one request, or none when the stream ended without one.
QCoro::Task<std::optional<link::Event>> firstEvent(link::Request request) {
    auto stream = ServiceClient::execute(std::move(request));
    auto it = co_await stream.begin();
    // A query ends this way when ErrorHandlingLink drops its error, for instance after a lost
    // connection; runOnce then reports noResponse.
    if (it == stream.end())
        co_return std::nullopt;
    // The event is copied out because the iterator refers to a value inside the stream, and the
    // stream is destroyed with this coroutine.
    co_return *it;
}

// The service refused the access token the request went out with.
bool refusesToken(const link::Event& event) {
    // An error event is judged by its text, a response by its list of errors. Both searches are
    // case-sensitive and accept the word anywhere in the text.
    if (event.error)
        return event.error->text().find("UNAUTHORIZED") != std::string::npos;
    const Json& errors = event.response->errors;
    if (!errors.is_array())
        return false;
    for (const Json& error : errors) {
        if (!error.is_object())
            continue;
        // Either field may carry the word. A field that is missing or not a string is passed over,
        // so an oddly shaped error counts as no refusal.
        for (const char* field : {"errorType", "message"}) {
            const auto it = error.find(field);
            if (it != error.end() && it->is_string() &&
                it->get_ref<const std::string&>().find("UNAUTHORIZED") != std::string::npos)
                return true;
        }
    }
    return false;
}

// The one request of a query or mutation: its first event, or a failure without an answer.
// A token the service refuses while the application still counts it valid (revoked, or a clock
// that runs ahead) is renewed once, shared with every request refused meanwhile, and the request
// goes out once more with the new token.
QCoro::Task<OperationResult> runOnce(link::Request request, graphql::ErrorPolicy policy) {
    try {
        // Read before sending, because the source is told which token was refused, and the current
        // one may have changed by the time the answer arrives.
        const std::string sentWith = ServiceClient::currentAccessToken();
        // The first send consumes the request, so the copy is made now. It carries no token yet:
        // AuthLink adds the header on each trip, and the second trip picks up the renewed token.
        link::Request again = request;
        auto sending = firstEvent(std::move(request));
        std::optional<link::Event> event = co_await std::move(sending);
        // Without a token there is nothing to renew, and after a sign-out nothing should be. In
        // both cases the refusal goes to the caller as it is.
        if (event && refusesToken(*event) && !sentWith.empty() && ServiceClient::isLoggedIn) {
            auto renewing = ServiceClient::renewRefusedToken(sentWith);
            // Sign-in is tested again after the wait, as the user may have signed out during the
            // renewal.
            if (co_await std::move(renewing) && ServiceClient::isLoggedIn) {
                Log::d(
                    "GraphQL: the service refused the access token; sent again with the "
                    "renewed one");
                auto resending = firstEvent(std::move(again));
                // This replaces the refusal with whatever the second send brings, even no event at
                // all. A second refusal is not renewed again.
                event = co_await std::move(resending);
            }
        }
        if (!event)
            co_return OperationResult{std::nullopt, std::make_exception_ptr(OperationException(
                                                        OperationException::Kind::noResponse,
                                                        "the operation ended without a response"))};
        // Still inside the try block, as are both sends: an exception thrown by a link leaves its
        // stream here and becomes a failed result, so awaiting a query or mutation does not throw
        // it.
        co_return resultOf(*event, policy);
    } catch (const std::exception& e) {
        co_return OperationResult{std::nullopt,
                                  std::make_exception_ptr(OperationException(
                                      OperationException::Kind::noResponse,
                                      std::string("the operation failed: ") + e.what()))};
    }
}

// The GraphQL client over the split chain. No result cache: every operation goes to the chain.
class ServiceGraphQLClient final : public graphql::GraphQLClient {
public:
    QCoro::Task<OperationResult> query(graphql::CustomQueryOptions options) override {
        co_return co_await runOnce(requestOf(options.document(), options.variables()),
                                   options.errorPolicy().value_or(graphql::ErrorPolicy::none));
    }
    QCoro::Task<OperationResult> mutate(graphql::CustomMutationOptions options) override {
        co_return co_await runOnce(requestOf(options.document(), options.variables()),
                                   options.errorPolicy().value_or(graphql::ErrorPolicy::none));
    }
    QCoro::AsyncGenerator<OperationResult> subscribe(
        graphql::SubscriptionOptions options) override {
        // The policy is fixed to "none", so a message that lists errors gives an exception and no
        // data. Such a result does not end the subscription; the loop goes on until the chain's
        // stream ends.
        auto stream = ServiceClient::execute(requestOf(options.document, options.variables));
        QCORO_FOREACH(const link::Event& event, stream) {
            OperationResult result = resultOf(event, graphql::ErrorPolicy::none);
            co_yield result;
        }
    }
};

// Empty until client() fills it. resetForTesting empties it again, after which references handed
// out by client() are no longer valid.
std::unique_ptr<ServiceGraphQLClient>& clientSlot() {
    static std::unique_ptr<ServiceGraphQLClient> client;
    return client;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Links

namespace link {

// ErrorHandlingLink drops an error of this sort for a query or mutation. One of kind link counts
// only if it wraps a failure of the HTTP client, and one of kind other does not count.
bool Error::isNetwork() const {
    return kind == Kind::server || kind == Kind::httpClient ||
           (kind == Kind::link && wrapsHttpClient);
}

// More than display text: refusesToken and ErrorHandlingLink search it for UNAUTHORIZED, so every
// form must keep the message. Status 500 with "no data" reads "ServerException(statusCode: 500, no
// data)".
std::string Error::text() const {
    switch (kind) {
        case Kind::server:
            return "ServerException(statusCode: " +
                   (statusCode ? std::to_string(*statusCode) : std::string("null")) + ", " +
                   message + ")";
        case Kind::httpClient:
            return "ClientException: " + message;
        case Kind::link:
            return "LinkException: " + message;
        case Kind::other:
            return message;
    }
    return message;
}

Response emptyResponse() {
    return Response{};
}

// Decides by the first word of the first definition that is not a fragment, without a full parse.
// "fragment F on T { id } subscription S { s }" skips the fragment's block, reads "subscription"
// and gives true; "{ me }" gives false at its brace.
bool isSubscription(const std::string& document) {
    size_t i = 0;
    const size_t n = document.size();
    auto skipIgnored = [&] {
        while (i < n) {
            const char c = document[i];
            if (std::isspace(static_cast<unsigned char>(c)) || c == ',') {
                ++i;
            } else if (c == '#') {
                // Stops at the line break itself, which the next turn skips as white space.
                while (i < n && document[i] != '\n')
                    ++i;
            } else {
                break;
            }
        }
    };
    auto skipBlock = [&] {  // from the first "{" to its match, strings included
        while (i < n && document[i] != '{')
            ++i;
        // Braces inside a string must not count, or the fragment would seem to end too early or
        // too late; strings are therefore stepped over whole.
        int depth = 0;
        while (i < n) {
            const char c = document[i++];
            if (c == '"') {
                while (i < n && document[i] != '"') {
                    // A backslash takes the next character with it, so an escaped quote does not
                    // end the string.
                    if (document[i] == '\\')
                        ++i;
                    ++i;
                }
                // Steps past the closing quote. In an unfinished string this puts i beyond n,
                // which is why the loops test i < n and the caller tests i >= n, not equality.
                ++i;
            } else if (c == '{') {
                ++depth;
            } else if (c == '}' && --depth == 0) {
                return;
            }
        }
    };
    while (true) {
        skipIgnored();
        if (i >= n || document[i] == '{')
            return false;  // no operation, or the query shorthand
        size_t start = i;
        while (i < n &&
               (std::isalnum(static_cast<unsigned char>(document[i])) || document[i] == '_'))
            ++i;
        // A character that starts no word leaves this empty. That compares as no subscription and
        // returns, so the outer loop cannot stand still.
        const std::string word = document.substr(start, i - start);
        if (word == "fragment") {
            skipBlock();
            continue;
        }
        return word == "subscription";
    }
}

Stream LoggedInCheckLink::request(Request request, Forward forward) {
    // The flag is read when the first event is awaited, not when the stream is made, so a sign-out
    // in between still stops the request.
    if (!ServiceClient::isLoggedIn) {
        // A query or mutation fails without being sent: an empty answer read as the service's
        // own (a list with no rows, a record not found), so a store could be emptied by it. A
        // subscription gets the empty response and ends, as its manager expects.
        if (isSubscription(request.document)) {
            Event empty{emptyResponse(), std::nullopt};
            co_yield empty;
            co_return;
        }
        Event refused{std::nullopt,
                      Error{Error::Kind::link, "LoggedInCheckLink: signed out, nothing was sent",
                            std::nullopt, false}};
        co_yield refused;
        co_return;
    }
    auto next = forward(std::move(request));
    QCORO_FOREACH(Event & event, next) {
        co_yield event;
    }
}

Stream ErrorHandlingLink::request(Request request, Forward forward) {
    // A subscription's errors go on to its subscriber: the subscription manager decides from them
    // whether the socket is lost and must be reopened. Dropping them would leave a dead feed that
    // nobody notices.
    const bool subscription = isSubscription(request.document);
    // Declared outside the try block because the loop below still needs it. The block covers only
    // the call to forward; what a link's coroutine throws later comes out of the loop and goes on
    // to the reader.
    std::optional<Stream> next;
    try {
        next.emplace(forward(std::move(request)));
    } catch (const std::exception& e) {
        if (errorLinesWanted())
            Log::d(std::string("GraphQL Unexpected error in equest: ") + e.what());
        co_return;
    }
    QCORO_FOREACH(Event & event, *next) {
        // A response passes untouched even if it lists GraphQL errors; refusesToken and resultOf
        // deal with those.
        if (!event.error) {
            co_yield event;
            continue;
        }
        const Error& error = *event.error;
        const std::string text = error.text();
        if (errorLinesWanted())
            Log::d("GraphQL error caught: " + text);
        // The order of the tests decides: for a query or mutation a network error is settled here,
        // and the token test below gets only the rest. Nothing is yielded, so firstEvent finds no
        // event.
        if (error.isNetwork() && !subscription) {
            // The caller sees only a failed operation; the cause is kept in the log whatever the
            // logging settings.
            Log::e("GraphQL Network error in request: " + text);
            continue;
        }
        if (text.find("UNAUTHORIZED") != std::string::npos) {
            Log::d(
                "⚠️ Token Expired → Initiating forceRefreshToken() — App may log out if "
                "refresh fails; user must re-login.");
            // The refresh is started without waiting for it, and the event is still passed on, so
            // that the reader learns of the refusal.
            ServiceClient::forceTokenRefreshInBackground();
            co_yield event;
            continue;
        }
        if (subscription) {
            co_yield event;
            continue;
        }
        Log::e("GraphQL error dropped: " + text);
    }
}

// Takes effect only together with ServiceClient::loggingEnabled; setLoggingEnabled sets the two at
// once.
LoggingLevelEnum LoggingLink::loggingLevel = LoggingLevelEnum::NONE;

Stream LoggingLink::request(Request request, Forward forward) {
    if (ServiceClient::loggingEnabled) {
        // Laid out on one line, so that one operation makes one log entry however its document is
        // formatted.
        const std::string operation = collapseWhiteSpace(request.document);
        const std::string variables = variablesText(request.variables);
        if (loggingLevel == LoggingLevelEnum::INFO) {
            Log::d("GraphQL Query: " + operation + " | Variables: " + variables);
        } else if (loggingLevel == LoggingLevelEnum::WARN) {
            std::string lower = operation;
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return char(std::tolower(c)); });
            // At WARN only a document that begins with this word is logged, in any mix of cases.
            // ERROR and NONE log no operations here.
            if (lower.rfind("mutation", 0) == 0)
                Log::w("GraphQL Mutation: " + operation + " | Variables: " + variables);
        }
    }
    auto next = forward(std::move(request));
    QCORO_FOREACH(Event & event, next) {
        co_yield event;
    }
}

Stream AuthLink::request(Request request, Forward forward) {
    // Asked for on each trip through the chain, never stored. With no token source it is an empty
    // string, and the header is still sent.
    request.headers["x-access-token"] = ServiceClient::currentAccessToken();
    auto next = forward(std::move(request));
    QCORO_FOREACH(Event & event, next) {
        co_yield event;
    }
}

// The end of the HTTP chain, so the forward function goes unused. Each way through yields one
// event, a response or an error, which is all that firstEvent reads.
Stream HttpLink::request(Request request, Forward) {
    const auto& settings = ServiceClient::settings();
    QNetworkRequest http(QUrl(QString::fromStdString(settings.httpEndpoint)));
    http.setRawHeader("content-type", "application/json");
    http.setRawHeader("accept", "*/*");
    http.setRawHeader("x-api-key", QByteArray::fromStdString(settings.apiKey));
    // An empty value stays a header of its own (a null array would remove it).
    for (const auto& [name, value] : request.headers)
        http.setRawHeader(QByteArray::fromStdString(name),
                          QByteArray(value.data(), qsizetype(value.size())));
    // dump() throws on text that is not valid UTF-8. The exception leaves through the stream, and
    // runOnce turns it into a failed operation.
    const Json body{{"query", request.document}, {"variables", request.variables}};
    auto posting = postForAnswer(graphqlNetwork(), http, QByteArray::fromStdString(body.dump()),
                                 kRequestTimeoutMs);
    HttpAnswer answer = co_await std::move(posting);
    // No status means that no HTTP answer arrived; any answer, even an error status, goes on to be
    // parsed.
    if (!answer.status) {
        Event failed{std::nullopt, Error{Error::Kind::httpClient, answer.error, {}, false}};
        co_yield failed;
        co_return;
    }
    // Parsed on a worker thread: an answer of megabytes held the window still for seconds. The
    // worker gets copies and shares nothing with the loop.
    auto parsing =
        QtConcurrent::run([body = std::move(answer.body), variables = request.variables] {
            // This whole line runs on the worker, the call to pagedAnswers() included, so what
            // that returns must be readable away from the UI thread.
            return parseAnswer(body, variables, graphql::pagedAnswers());
        });
    auto future = qCoro(parsing);
    auto waiting = future.waitForFinished();
    ParsedAnswer read = co_await std::move(waiting);
    // A cut answer does not fail the operation: it is logged and reported, and the shortened rows
    // go on to the caller.
    if (read.cut) {
        Log::w("GraphQL: the answer to " + read.cut->field + " held " +
               std::to_string(read.cut->answered) + " rows where " +
               std::to_string(read.cut->asked) + " were asked for; cut to " +
               std::to_string(read.cut->asked));
        reportAppEvent("answer cut " + read.cut->field + " " + std::to_string(read.cut->answered) +
                       " " + std::to_string(read.cut->asked));
    }
    // Tested before the status, so an error page in HTML is reported as not being JSON; the status
    // still travels with the error.
    if (!read.isJson()) {
        Event failed{std::nullopt,
                     Error{Error::Kind::server, "the answer is not JSON", answer.status, false}};
        co_yield failed;
        co_return;
    }
    const bool hasData = read.hasData();
    const bool hasErrors = read.hasErrors();
    // A status of 300 or more fails even if data came with it. Below that, either data or errors
    // is enough: a 200 with errors alone becomes a response, left to the error policy, while a 200
    // with neither fails as "no data".
    if (*answer.status >= 300 || !(hasData || hasErrors)) {
        Event failed{std::nullopt, Error{Error::Kind::server,
                                         hasErrors ? "errors: " + read.errors().dump() : "no data",
                                         answer.status, false}};
        co_yield failed;
        co_return;
    }
    Response response;
    if (hasData)
        response.data = read.data();
    response.errors = read.errors();
    Event answered{std::move(response), std::nullopt};
    co_yield answered;
}

}  // namespace link

// ---------------------------------------------------------------------------------------------
// ServiceClient

ServiceClient::Settings& ServiceClient::settings() {
    // One changeable instance. HttpLink reads it at each request, so a new endpoint or key counts
    // from the next one.
    static Settings value{VENNARI_GRAPHQL_HTTP_ENDPOINT, VENNARI_GRAPHQL_REALTIME_ENDPOINT,
                          VENNARI_GRAPHQL_API_KEY};
    return value;
}

graphql::GraphQLClient& ServiceClient::client() {
    auto& slot = clientSlot();
    if (!slot) {
        auto& links = chains();  // both chains and their shared links
        // A link set earlier through setSubscriptionLink is kept, so a test can put its own in
        // place before the first call.
        if (!links.realtime)
            links.realtime = std::make_shared<AppSyncWebSocketLink>(
                std::make_shared<AppSyncSubscriptionClient>([] {
                    // Settings are read when the real-time client asks. It gets the token function
                    // rather than a token, and so can obtain the current one after a renewal.
                    const auto& s = settings();
                    return AppSyncSubscriptionClient::Settings{s.realtimeEndpoint, s.apiKey,
                                                               &ServiceClient::currentAccessToken};
                }));
        slot = std::make_unique<ServiceGraphQLClient>();
    }
    return *slot;
}

void ServiceClient::installAsOperationClient() {
    // Hands over a function, not a client; the client is built when client() is first called.
    graphql::setClientInitialiser([]() -> graphql::GraphQLClient& { return client(); });
}

link::Stream ServiceClient::execute(link::Request request) {
    const bool subscription = link::isSubscription(request.document);
    auto links = subscription ? chains().subscriptionChain() : chains().httpChain();
    // The chain is fixed at this call: a real-time link set later serves only later subscriptions.
    // The stream returned has not started yet.
    return forwardFrom(std::move(links), 0)(std::move(request));
}

// Reads the claims from the middle one of three parts. No token gives {}, but an empty one throws:
// it splits into a single part. Since currentAccessToken() returns an empty string when there is
// no source, callers meet the exception and not the {}.
Json ServiceClient::parseJwt(const std::optional<std::string>& token) {
    if (!token)
        return Json::object();
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t dot = token->find('.', start);
        parts.push_back(
            token->substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    if (parts.size() != 3)
        throw std::invalid_argument("Invalid token");
    std::string middle = parts[1];
    // The parts of a JWT come without Base64 padding. A middle of 10 characters gets two "=" and
    // becomes 12.
    while (middle.size() % 4 != 0)
        middle += '=';
    const QByteArray decoded =
        QByteArray::fromBase64(QByteArray::fromStdString(middle), QByteArray::Base64UrlEncoding);
    Json payload = Json::parse(decoded.begin(), decoded.end());
    if (!payload.is_object())
        throw std::invalid_argument("Invalid payload");
    return payload;
}

QCoro::Task<std::optional<std::string>> ServiceClient::userId() {
    try {
        const Json claims = parseJwt(currentAccessToken());
        auto found = claims.find("userId");
        // A token that decodes but has no text under "userId" clears the cached id. Only one that
        // cannot be decoded leaves it, and the last known id is returned.
        gCachedUserId = found != claims.end() && found->is_string()
                            ? std::optional<std::string>(found->get<std::string>())
                            : std::nullopt;
        co_return std::optional<std::string>(gCachedUserId);  // a copy: QCoro moves from lvalues
    } catch (const std::exception&) {
        Log::printWrapped("Token is null user is not found");
        co_return std::optional<std::string>(gCachedUserId);  // a copy: QCoro moves from lvalues
    }
}

QCoro::Task<std::optional<std::string>> ServiceClient::customerId() {
    // There is no try block and no cache here: unlike in userId(), a missing or malformed token
    // reaches the awaiting caller as an exception.
    const Json claims = parseJwt(currentAccessToken());
    auto found = claims.find("customerId");
    co_return found != claims.end() && found->is_string()
        ? std::optional<std::string>(found->get<std::string>())
        : std::nullopt;
}

void ServiceClient::resetCachedUserId() {
    // Without this, userId() would go on returning the former user's id once the token is gone.
    gCachedUserId.reset();
}

void ServiceClient::setLoggingEnabled(bool enabled, LoggingLevelEnum level) {
    loggingEnabled = enabled;
    link::LoggingLink::loggingLevel = level;
    // The file level follows the level alone, even when enabled is false. ERROR and NONE share a
    // branch, so errors are still written to the file with logging off.
    switch (level) {
        case LoggingLevelEnum::INFO:
            Log::setMinFileLevel(LogLevel::all);
            break;
        case LoggingLevelEnum::WARN:
            Log::setMinFileLevel(LogLevel::warning);
            break;
        case LoggingLevelEnum::ERROR:
        case LoggingLevelEnum::NONE:
            Log::setMinFileLevel(LogLevel::error);
            break;
    }
}

std::string ServiceClient::realtimeApiUrl() {
    const auto& s = settings();
    return AppSyncSubscriptionClient::realtimeApiUrl(s.realtimeEndpoint, s.apiKey);
}

namespace {
std::string joinNames(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& name : names)
        out += (out.empty() ? "" : ", ") + name;
    return out;
}
}  // namespace

// Text for logs, such as "2 [onA, onB]". It does not create the real-time link if there is none.
std::string ServiceClient::activeAppSyncOperations() {
    const auto& realtime = chains().realtime;
    if (!realtime)
        return "link=null";
    const auto names = realtime->activeOperationNames();
    return std::to_string(names.size()) + " [" + joinNames(names) + "]";
}

QCoro::Task<> ServiceClient::disposeSubscriptions() {
    // A copy of the shared pointer, so that the link stays alive through the wait even if it is
    // replaced meanwhile. Disposal does not uninstall it: later subscriptions go to the same link.
    auto realtime = chains().realtime;
    if (!realtime) {
        Log::d("AppSyncWS: disposeSubscriptions — no link (already clean)");
        co_return;
    }
    const auto names = realtime->activeOperationNames();
    Log::d("AppSyncWS: disposeSubscriptions START — active=" + std::to_string(names.size()) +
           " names=" + joinNames(names));
    auto disposing = realtime->dispose();
    co_await std::move(disposing);
    Log::d("AppSyncWS: disposeSubscriptions DONE");
}

void ServiceClient::setSubscriptionLink(std::shared_ptr<link::SubscriptionLink> realtime) {
    // Null is allowed: subscriptions then end in NoSubscriptionLink. Once the client exists,
    // client() does not install a link again by itself.
    chains().realtime = std::move(realtime);
}

void ServiceClient::setAccessTokenSource(AccessTokenSource* source) {
    gTokenSource = source;
}

void ServiceClient::clearAccessTokenSource(AccessTokenSource* source) {
    // Only the registered source can take itself out. If a new one was set before the old one is
    // torn down, the new one stays.
    if (gTokenSource == source)
        gTokenSource = nullptr;
}

std::string ServiceClient::currentAccessToken() {
    return gTokenSource ? gTokenSource->accessToken() : std::string();
}

void ServiceClient::forceTokenRefreshInBackground() {
    if (gTokenSource)
        gTokenSource->forceRefreshTokenInBackground();
}

QCoro::Task<bool> ServiceClient::renewRefusedToken(std::string refused) {
    if (!gTokenSource)
        co_return false;
    // The source must live until this task ends, as it is reached by a bare pointer. With no
    // source the answer is false, and runOnce keeps the refusal.
    co_return co_await gTokenSource->renewRefusedToken(std::move(refused));
}

void ServiceClient::resetForTesting() {
    // The generated clients hold the client that goes here: a test's next query must bind anew.
    graphql::resetClientBindingsForTesting();
    // The client goes after the bindings that refer to it. The token source and settings() are
    // left as they are, so a test that changes them has to restore them itself.
    clientSlot().reset();
    chains().realtime.reset();
    gCachedUserId.reset();
    isLoggedIn = false;
    loggingEnabled = false;
    link::LoggingLink::loggingLevel = LoggingLevelEnum::NONE;
}
const process_state::Reset kServiceClientReset{"the service client", process_state::Between::kSuite,
                                               [] { ServiceClient::resetForTesting(); }};

}  // namespace vennari
