// A secondary window for the layer's tests: it writes what it started with to the file its
// argument names (the first line of the argument), answers "echo" calls with what it was sent,
// and ends on the method "quit". Without a handler ("no-handler" as the second line) every call
// fails.
#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <string>
#include <vector>

#include "platform/secondary_windows/secondary_windows.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    auto host = vennari::platform::openSecondaryWindowHost(arguments);
    if (!host)
        return 2;
    const auto& start = host->start();
    const std::string report = start.argument.substr(0, start.argument.find('\n'));
    QFile out(QString::fromStdString(report));
    if (!out.open(QIODevice::WriteOnly))
        return 3;
    out.write(
        QByteArray::number(host->id()) + '\n' + QByteArray::fromStdString(start.title) + '\n' +
        QByteArray::number(start.width) + 'x' + QByteArray::number(start.height) + '\n' +
        QByteArray::number(qsizetype(start.argument.size())) + '\n' +
        QByteArray::number(int(QFile::exists(QString::fromStdString(arguments[2].substr(1))))) +
        '\n');
    out.close();
    if (start.argument.find("\nno-handler") == std::string::npos)
        host->setHandler(
            [](const std::string& method, const std::string& argument, long long from) {
                if (method == "quit")
                    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
                return method + ":" + argument + ":" + std::to_string(from);
            });
    return QCoreApplication::exec();
}
