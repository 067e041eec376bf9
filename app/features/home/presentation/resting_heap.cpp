#include "app/features/home/presentation/resting_heap.h"

#include "platform/process_stats/resident_pages.h"

namespace vennari {

namespace {
// Long enough for the objects the departed page deletes later, and for a next tap, to come first.
constexpr int kRestMs = 5000;
}  // namespace

RestingHeapFace::RestingHeapFace(QObject* parent) : QObject(parent) {
    _wait.setSingleShot(true);
    _wait.setInterval(kRestMs);
    connect(&_wait, &QTimer::timeout, this, [] { platform::releaseFreedHeap(); });
}

void RestingHeapFace::pagesSettled() {
    _wait.start();
}

}  // namespace vennari
