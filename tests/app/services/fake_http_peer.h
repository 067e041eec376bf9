// A small HTTP server on the loopback interface for tests: records every request and answers
// with the status the test chooses (200 unless told otherwise). Lives on the test's loop.
#pragma once

#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerResponder>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vennari::test {

struct RecordedRequest {
    std::string method;
    std::string path;
    std::string query;
    std::string contentType;
    QByteArray body;
    // The headers the GraphQL and token tests look at, empty when absent.
    std::map<std::string, std::string> headers;
};

class FakeHttpPeer {
public:
    using Status = QHttpServerResponder::StatusCode;

    FakeHttpPeer() {
        _server.setMissingHandler([this](const QHttpServerRequest& request,
                                         QHttpServerResponder&& responder) {
            static const char* kMethods[] = {"",     "GET",  "PUT",     "DELETE",
                                             "POST", "HEAD", "OPTIONS", "PATCH"};
            int bit = 0;
            for (int m = int(request.method()); m > 1; m >>= 1)
                ++bit;
            RecordedRequest recorded{bit + 1 < 8 ? kMethods[bit + 1] : "?",
                                     request.url().path().toStdString(),
                                     request.url().query(QUrl::FullyEncoded).toStdString(),
                                     request.value("Content-Type").toStdString(), request.body()};
            for (const char* name : {"x-api-key", "x-access-token", "authorization", "accept"})
                recorded.headers[name] = request.value(name).toStdString();
            requests.push_back(recorded);
            responder.write(QByteArray(_bodyFor ? _bodyFor(recorded) : ""), "text/plain",
                            _statusFor ? _statusFor(recorded) : Status::Ok);
        });
        port = _server.listen(QHostAddress::LocalHost, 0);
    }

    void answer(std::function<Status(const RecordedRequest&)> statusFor) {
        _statusFor = std::move(statusFor);
    }
    void answerBody(std::function<QByteArray(const RecordedRequest&)> bodyFor) {
        _bodyFor = std::move(bodyFor);
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

    quint16 port = 0;
    std::vector<RecordedRequest> requests;

private:
    QHttpServer _server;
    std::function<Status(const RecordedRequest&)> _statusFor;
    std::function<QByteArray(const RecordedRequest&)> _bodyFor;
};

}  // namespace vennari::test
