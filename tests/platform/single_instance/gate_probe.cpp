// A later start for the gate's tests: claims the gate <name> in <folder> with <link> and ends
// with 0 (handed over), 10 (first: then it holds the claim until killed) or 20 (unreachable).
#include <QCoreApplication>
#include <cstdio>

#include "platform/single_instance/single_instance.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 2;
    auto gate = vennari::platform::createLocalInstanceGate(argv[1], argv[2]);
    switch (gate->claim(argv[3])) {
        case vennari::platform::InstanceGate::Claim::HandedOver:
            return 0;
        case vennari::platform::InstanceGate::Claim::First:
            std::printf("first\n");
            std::fflush(stdout);
            QCoreApplication::exec();
            return 10;
        case vennari::platform::InstanceGate::Claim::Unreachable:
            return 20;
    }
    return 2;
}
