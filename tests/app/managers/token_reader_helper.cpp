// A second process for the end-to-end tests: loads the stored token from the keyring the way
// the application does at start-up and prints its claims and a digest of the access token
// (never the token itself). Its log files go to the folder named by the first argument.
//
//   token_reader_helper <log folder>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QTimer>
#include <cstdio>

#include "app/loggers/app_logger.h"
#include "app/loggers/log_environment.h"
#include "app/managers/token_manager.h"
#include "app/services/client.h"

using namespace vennari;

namespace {

QCoro::Task<> run(int* exitCode) {
    TokenManager& tokens = TokenManager::instance();
    auto loading = tokens.loadToken();
    std::optional<Token> token = co_await std::move(loading);
    if (!token) {
        std::printf("none\n");
    } else {
        const QByteArray digest = QCryptographicHash::hash(
            QByteArray::fromStdString(token->accessToken), QCryptographicHash::Sha256);
        auto reading = ServiceClient::userId();
        const std::optional<std::string> userId = co_await std::move(reading);
        std::printf("digest=%s userId=%s minutes=%lld\n", digest.toHex().constData(),
                    userId.value_or("none").c_str(),
                    static_cast<long long>(token->remainingMinutes(tokens.clock().now())));
    }
    std::fflush(stdout);
    *exitCode = 0;
    flushLogsAtExit();
    QCoreApplication::quit();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    LogEnvironment environment;
    environment.supportFolder = [folder = std::string(argv[1])] { return folder; };
    environment.consoleLine = [](std::string_view) {};
    setLogEnvironment(std::move(environment));
    int exitCode = 1;
    QTimer::singleShot(0, [&] { run(&exitCode); });
    QTimer::singleShot(20000, [&] { QCoreApplication::exit(3); });
    const int loop = app.exec();
    return loop == 0 ? exitCode : loop;
}
