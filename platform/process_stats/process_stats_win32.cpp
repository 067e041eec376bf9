// The Win32 functions are looked up at run time, so that a missing export (an old system or a
// stripped-down one) costs only the figures it would give. The records are laid out by hand
// with their documented sizes and offsets.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/process_stats/process_stats.h"

namespace vennari::platform {
namespace {

using GetCurrentProcessFn = HANDLE(WINAPI*)();
using GetProcessMemoryInfoFn = BOOL(WINAPI*)(HANDLE, void*, DWORD);
using GetProcessHandleCountFn = BOOL(WINAPI*)(HANDLE, DWORD*);
using GlobalMemoryStatusExFn = BOOL(WINAPI*)(void*);
using GetGuiResourcesFn = DWORD(WINAPI*)(HANDLE, DWORD);

// PROCESS_MEMORY_COUNTERS_EX: 80 bytes on 64-bit Windows.
constexpr DWORD kCountersSize = 80;
constexpr size_t kPageFaultCount = 4, kPeakWorkingSet = 8, kWorkingSet = 16, kPagefileUsage = 56,
                 kPrivateUsage = 72;
// MEMORYSTATUSEX: 64 bytes.
constexpr DWORD kStatusSize = 64;
constexpr size_t kMemoryLoad = 4, kTotalPhys = 8, kAvailPhys = 16;

template <class T>
T readAt(const unsigned char* record, size_t offset) {
    T value;
    std::memcpy(&value, record + offset, sizeof(T));
    return value;
}

template <class Fn>
Fn lookup(const wchar_t* module, const char* name) {
    HMODULE handle = GetModuleHandleW(module);
    if (!handle)
        handle = LoadLibraryW(module);
    if (!handle)
        return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(handle, name)));
}

// A zero-filled record whose first 32-bit field holds its own size; released on every path.
struct Record {
    explicit Record(DWORD size) : bytes(static_cast<unsigned char*>(std::calloc(1, size))) {
        if (!bytes)
            throw std::runtime_error("out of memory");
        std::memcpy(bytes, &size, sizeof size);
    }
    ~Record() { std::free(bytes); }
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    unsigned char* bytes;
};

class Win32ProcessStats final : public ProcessStats {
public:
    ResidentMemory residentMemory() override {
        auto current = lookup<GetCurrentProcessFn>(L"kernel32.dll", "GetCurrentProcess");
        auto memoryInfo =
            lookup<GetProcessMemoryInfoFn>(L"kernel32.dll", "K32GetProcessMemoryInfo");
        if (!current || !memoryInfo)
            throw std::runtime_error("K32GetProcessMemoryInfo unavailable");
        Record counters(kCountersSize);
        if (!memoryInfo(current(), counters.bytes, kCountersSize)) {
            throw std::runtime_error("K32GetProcessMemoryInfo failed: " +
                                     std::to_string(GetLastError()));
        }
        return {readAt<SIZE_T>(counters.bytes, kWorkingSet),
                readAt<SIZE_T>(counters.bytes, kPeakWorkingSet)};
    }

    OsResourceFigures osResources() override {
        auto current = lookup<GetCurrentProcessFn>(L"kernel32.dll", "GetCurrentProcess");
        auto memoryInfo =
            lookup<GetProcessMemoryInfoFn>(L"kernel32.dll", "K32GetProcessMemoryInfo");
        auto handleCount =
            lookup<GetProcessHandleCountFn>(L"kernel32.dll", "GetProcessHandleCount");
        auto memoryStatus = lookup<GlobalMemoryStatusExFn>(L"kernel32.dll", "GlobalMemoryStatusEx");
        auto guiResources = lookup<GetGuiResourcesFn>(L"user32.dll", "GetGuiResources");
        if (!current || !memoryInfo || !handleCount || !memoryStatus || !guiResources) {
            throw std::runtime_error("Win32 memory functions unavailable");
        }
        HANDLE process = current();
        OsResourceFigures figures;
        {
            Record counters(kCountersSize);
            if (memoryInfo(process, counters.bytes, kCountersSize)) {
                figures.counters =
                    ProcessMemoryCounters{readAt<SIZE_T>(counters.bytes, kPrivateUsage),
                                          readAt<SIZE_T>(counters.bytes, kPagefileUsage),
                                          readAt<DWORD>(counters.bytes, kPageFaultCount)};
            }
        }
        DWORD handles = 0;
        if (handleCount(process, &handles))
            figures.handles = handles;
        figures.gdiObjects = guiResources(process, 0);
        figures.userObjects = guiResources(process, 1);
        {
            Record status(kStatusSize);
            if (memoryStatus(status.bytes)) {
                figures.system = SystemMemoryStatus{readAt<DWORD>(status.bytes, kMemoryLoad),
                                                    readAt<DWORDLONG>(status.bytes, kAvailPhys),
                                                    readAt<DWORDLONG>(status.bytes, kTotalPhys)};
            }
        }
        return figures;
    }
};

}  // namespace

std::unique_ptr<ProcessStats> createProcessStats() {
    return std::make_unique<Win32ProcessStats>();
}

}  // namespace vennari::platform
