// Test doubles of the contacts feature: a contact service that answers from an in-memory list
// and records every request, a user state as the restrictions read it, and a fresh local store.
#pragma once

#include <QTemporaryDir>

#include <qcoro/qcorotimer.h>

#include <deque>
#include <functional>
#include <set>
#include <stdexcept>

#include "app/app_storage/app_storage.h"
#include "app/graphql/generated/schema_types.h"
#include "app/services/client.h"
#include "app/services/domain/contact_services.h"
#include "app/services/domain/small_services.h"
#include "app/utils/restrictions/feature_restrictions.h"
#include "tests/platform/secure_storage/fake_secure_storage.h"
#include "tests/support/qt_wait.h"

namespace vennari::test {

inline graphql::NonCrmContactList contactRow(const std::string& id, const std::string& first,
                                             const std::string& last,
                                             const std::string& type = "CRM") {
    graphql::NonCrmContactList row{};
    row.id = id;
    row.firstName = first;
    row.lastName = last;
    row.type = type;
    row.entity = type == "CRM" ? "Lead" : "Local";
    graphql::NonCrmPhonesTypes phone{};
    phone.number = "+1555" + id;
    row.phones = std::vector<std::optional<graphql::NonCrmPhonesTypes>>{phone};
    return row;
}

// Answers pages of `rows` (filtered by text on the names); `fail` makes the n-th request throw;
// `hold` keeps answers back until `release()`.
class FakeContactService final : public ContactService {
public:
    std::vector<graphql::NonCrmContactList> rows;
    std::vector<Request> requests;
    std::set<size_t> fail;  // request indexes (0-based) that throw
    std::optional<int64_t> totalOverride;
    graphql::MutationNonCrmDeleteContactResult deleteAnswer{};
    bool hold = false;
    std::deque<std::function<void()>> held;
    // Requests answered or refused: a test that releases a held one waits for its answer to be
    // handled (the holder goes on in the same turn), not for a time.
    size_t answered = 0;

    QCoro::Task<graphql::ContactsWithFiltersResult> contactsWithFilter(Request request) override {
        const size_t index = requests.size();
        requests.push_back(request);
        if (hold) {
            bool go = false;
            held.push_back([&go] { go = true; });
            co_await waitFor([&go] { return go; });
        }
        ++answered;
        if (fail.count(index))
            throw std::runtime_error("contactsWithFilter: internal error");
        std::vector<graphql::NonCrmContactList> matching;
        for (const auto& r : rows) {
            if (request.text && !request.text->empty()) {
                const std::string name = r.firstName.value_or("") + " " + r.lastName.value_or("");
                if (name.find(*request.text) == std::string::npos)
                    continue;
            }
            matching.push_back(r);
        }
        graphql::ContactsWithFiltersResult out{};
        out.total = totalOverride.value_or(static_cast<int64_t>(matching.size()));
        if (!request.totalOnly)
            for (int64_t i = request.offset;
                 i < static_cast<int64_t>(matching.size()) && i < request.offset + request.limit;
                 ++i)
                out.contacts.push_back(matching[static_cast<size_t>(i)]);
        co_return out;
    }
    QCoro::Task<graphql::MutationNonCrmDeleteContactResult> nonCrmDeleteContact(
        std::string) override {
        auto answer = deleteAnswer;  // a member would be moved out by co_return
        co_return answer;
    }
    void release() {
        while (!held.empty()) {
            auto f = held.front();
            held.pop_front();
            f();
        }
    }

private:
    // Resumes on a later loop turn once the condition holds.
    static QCoro::Task<> waitFor(std::function<bool()> ready) {
        while (!ready())
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    }
};

class FakeUser final : public UserStateReader {
public:
    std::optional<User> user;
    bool crmAccess = true;
    std::optional<User> storedUser() const override { return user; }
    std::optional<Company> company() const override { return std::nullopt; }
    std::optional<user::UserSettings> userSettings() const override {
        return user ? user->userSettings : std::nullopt;
    }
    bool isAccessToCRMContacts() const override { return crmAccess; }
    std::string sourceLocale() const override { return "en-US"; }
};

// A fresh process-wide store in a temporary home.
class StoreFixture {
public:
    StoreFixture() {
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        AppStorage::resetInstanceForTests();
        auto& store = AppStorage::instance();
        store.setOutput(StorageOutput{[](const std::string&) {}, [](const std::string&) {},
                                      [](const std::string&) {}});
        store.setSecureStorage(keyring);
        runTask(store.createDatabases(), std::chrono::seconds(10));
    }
    ~StoreFixture() {
        AppStorage::resetInstanceForTests();
        qunsetenv("XDG_DATA_HOME");
    }
    AppStorage& store() { return AppStorage::instance(); }

private:
    QTemporaryDir home;
    std::shared_ptr<FakeSecureStorage> keyring = std::make_shared<FakeSecureStorage>();
};

}  // namespace vennari::test
