// RestingHeap: once the home screen's pages have stood still for a few seconds, the memory the
// pages that went freed is given back to the system. A page left is destroyed and the script
// engine collects it when the pages settle, but the allocator keeps what they freed in the heap
// (8-9 MB after a walk through every screen). Each settle starts the wait again, so a quick run
// of page changes gives it back once. A singleton of the QML engine; UI event loop.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QTimer>

namespace vennari {

class RestingHeapFace : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(RestingHeap)
    QML_SINGLETON
public:
    explicit RestingHeapFace(QObject* parent = nullptr);

    // The pages stand still: the freed memory goes back after the wait, unless they move again.
    Q_INVOKABLE void pagesSettled();

private:
    QTimer _wait;
};

}  // namespace vennari
