// The payloads the decode benchmarks read: a 100-item Product list (about 120 KB), a 100-item
// LiveCallsResult and a 500-row CallLogsListResult page, the last two built from the record
// fixtures of the tests with every field set.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "app/graphql/json.h"

namespace vennari::graphql_bench {

using vennari::graphql::Json;

// A product list as the service sends it: every field set, allowance lists of country codes.
inline std::string productListJson(int items) {
    Json list = Json::array();
    for (int i = 0; i < items; ++i) {
        Json codes = Json::array();
        Json prefixes = Json::array();
        Json restrictions = Json::array();
        for (int k = 0; k < 10; ++k) {
            codes.push_back("+" + std::to_string(1 + (i * 7 + k * 13) % 998));
            prefixes.push_back("0" + std::to_string(100 + (i + k * 31) % 900));
            restrictions.push_back("restriction-" + std::to_string(k) + "-" + std::to_string(i));
        }
        Json national{{"phoneNumberPrefixes", prefixes},
                      {"isAllowanceUnlimited", i % 2 == 0},
                      {"allowanceValue", "1000"}};
        Json international{{"callingCountryCodes", codes},
                           {"isAllowanceUnlimited", false},
                           {"allowanceValue", "250"}};
        list.push_back(Json{
            {"__typename", "Product"},
            {"id", "prod-" + std::to_string(100000 + i)},
            {"isoCountryCode", "GB"},
            {"countryName", "United Kingdom"},
            {"description",
             "Unlimited national calls and a bundle of international minutes, plan " +
                 std::to_string(i)},
            {"status", "ACTIVE"},
            {"type", "BUNDLE"},
            {"name", "Business Pro " + std::to_string(i)},
            {"externalProductId", "ext-" + std::to_string(i * 17)},
            {"createdByEmail", "billing@example.com"},
            {"createdAtUtc", "2024-05-01T10:20:30.123Z"},
            {"updatedAtUtc", "2024-06-01T08:00:00.000Z"},
            {"smsAllowance", Json{{"national", national}, {"international", international}}},
            {"callsAllowance", Json{{"national", national}, {"international", international}}},
            {"promotion", i % 3 == 0},
            {"restrictionSet", restrictions},
        });
    }
    return list.dump();
}

inline const std::string& payload() {
    static const std::string text = productListJson(100);
    return text;
}

inline Json fixture(const char* type) {
    std::ifstream in(std::string(VENNARI_GRAPHQL_RECORDS_DIR) + "/" + type + ".json",
                     std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return Json::parse(text.str());
}

// A live-call list as the live-feed page asks for it: each call with its caller and callee, whose
// settings records the list does not select.
inline const std::string& liveCallsPayload() {
    static const std::string text = [] {
        Json call = fixture("CallV2");
        for (const char* party : {"caller", "callee"}) {
            for (const char* key : {"attributes", "permissions", "userSettings"})
                call[party].erase(key);
        }
        Json items = Json::array();
        for (int i = 0; i < 100; ++i) {
            call["id"] = "call-" + std::to_string(i);
            call["duration"] = 30 + i;
            items.push_back(call);
        }
        return Json{{"items", items}, {"totalCount", 100}}.dump();
    }();
    return text;
}

// One page of 500 call-history rows.
inline const std::string& callLogsPayload() {
    static const std::string text = [] {
        Json row = fixture("CallLogs");
        Json items = Json::array();
        for (int i = 0; i < 500; ++i) {
            row["id"] = "log-" + std::to_string(i);
            items.push_back(row);
        }
        return Json{{"items", items}, {"csvData", nullptr}, {"totalCount", 500}}.dump();
    }();
    return text;
}

}  // namespace vennari::graphql_bench
