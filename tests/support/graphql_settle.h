// The barrier before a check that something did not happen, in a world whose client talks to the
// sandbox GraphQL endpoint (scripts/world/graphql): the loop has run what it holds, every request
// the endpoint has seen is answered (a held-back one too), and a request sent then through the
// client's own connections has come back, so that whatever the client sent before it has reached
// the endpoint and whatever was answered before it has been handled. What waits on a fake clock
// must be moved past first.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include <qcoro/qcoroasyncgenerator.h>

#include "app/graphql/json.h"
#include "app/services/client.h"
#include "tests/support/qt_wait.h"

namespace vennari::test {

// `requests` reads the endpoint's record of what it received (GET /__requests).
inline void settleGraphQL(const std::function<graphql::Json()>& requests) {
    using namespace std::chrono_literals;
    drainLoop();
    EXPECT_TRUE(waitUntil(
        [&] {
            const graphql::Json seen = requests();
            return std::all_of(seen.begin(), seen.end(), [](const graphql::Json& request) {
                return request.value("answered", false);
            });
        },
        10s))
        << "a request the endpoint holds was never answered";
    // A field no test asks about, so no count of a test's requests takes it in.
    auto roundTrip = []() -> QCoro::Task<bool> {
        link::Request request;
        request.document = "query { __typename }";
        auto events = ServiceClient::execute(std::move(request));
        bool answered = false;
        QCORO_FOREACH(link::Event & event, events) {
            answered = answered || event.response.has_value();
        }
        co_return answered;
    };
    // Signed out, the client's first link refuses every request in this process: nothing can
    // be on its way.
    if (ServiceClient::isLoggedIn) {
        EXPECT_TRUE(runTask(roundTrip(), 10s)) << "the client's round trip to the endpoint failed";
    }
    drainLoop();
}

}  // namespace vennari::test
