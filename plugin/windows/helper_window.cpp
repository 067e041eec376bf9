// The helper thread's mailbox on Windows: a message-only window of class AppAudioHelperWindow on
// a single-threaded COM apartment. The class is registered once per process and reused, so the
// manager can start again after a stop.
#include <windows.h>

#include "plugin/audio_manager.h"
#include "plugin/helper_mailbox.h"

namespace vennari_kit {
namespace {

const wchar_t* kClassName = L"AppAudioHelperWindow";

// Messages travel as heap pointers in LPARAM: post() allocates them and windowProc() frees them.
// create(), run() and the destructor belong on one thread, because the window, its queue and the
// COM apartment are tied to the thread that made them.
class HelperWindow final : public HelperMailbox {
public:
    ~HelperWindow() override {
        // The WM_DESTROY sent by this call has a zero lParam, so windowProc() leaves it to the
        // default handling and posts no quit message.
        if (_hwnd)
            DestroyWindow(_hwnd);
        if (_comInitialized)
            CoUninitialize();
    }

    bool create() override {
        audioLog(L"Step 1: Initializing COM...");
        const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (FAILED(hr)) {
            audioLog(L"Failed to initialize COM: HRESULT = 0x" + hex(hr));
            return false;
        }
        // Set only after success, so the destructor balances exactly this call, even when a later
        // step of create() fails.
        _comInitialized = true;
        audioLog(L"COM initialized on message loop thread");
        audioLog(L"Step 2: Creating hidden window...");
        audioLog(L"Registering window class...");
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &HelperWindow::windowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kClassName;
        if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            audioLog(L"Failed to register window class");
            return false;
        }
        audioLog(L"Creating message-only window...");
        // A child of HWND_MESSAGE is never shown and gets no broadcasts; it exists to receive
        // posted messages.
        _hwnd = CreateWindowExW(0, kClassName, L"Vennari audio helper", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
        if (!_hwnd) {
            audioLog(L"Failed to create helper window: " + std::to_wstring(GetLastError()));
            return false;
        }
        // Messages sent during CreateWindowExW arrive before this pointer is stored, so
        // windowProc() has to cope with a null self.
        SetWindowLongPtrW(_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        return true;
    }

    // Returns without waiting for the message to be handled. Once posted, the message belongs to
    // the queue; if posting fails, nobody else has the pointer and it is deleted here.
    bool post(HelperMessage message) override {
        auto* owned = new HelperMessage(std::move(message));
        // The id doubles as the window message number. It must lie in the range windowProc()
        // recognises, or be WM_DESTROY, for the object to be handled and freed.
        if (!PostMessageW(_hwnd, owned->id, 0, reinterpret_cast<LPARAM>(owned))) {
            delete owned;
            return false;
        }
        return true;
    }

    // Blocks until the loop ends; the handler runs on this thread, called from windowProc() by way
    // of DispatchMessageW.
    void run(const std::function<void(HelperMessage&)>& handler) override {
        _handler = &handler;
        MSG msg;
        unsigned count = 0;
        // GetMessageW returns 0 for WM_QUIT and -1 on error; both end the loop.
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            // Only the first ten messages of each run are logged here.
            if (++count <= 10) {
                audioLog(L"MESSAGE #" + std::to_wstring(count) + L": " +
                         std::to_wstring(msg.message) + L" for hwnd: " +
                         std::to_wstring(reinterpret_cast<uintptr_t>(msg.hwnd)));
            }
            if (msg.message >= kMsgInitialize && msg.message <= kMsgInputVolumeChange) {
                audioLog(L"Message loop received WM_APP message: " + std::to_wstring(msg.message) +
                         L" for hwnd: " + std::to_wstring(reinterpret_cast<uintptr_t>(msg.hwnd)));
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        _handler = nullptr;
    }

private:
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<HelperWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        // WM_DESTROY has two meanings: with a pointer in lParam it is a stop request sent through
        // post(), without one it is the system's notice that the window is going away.
        const bool ours = (msg >= kMsgInitialize && msg <= kMsgInputVolumeChange) ||
                          (msg == WM_DESTROY && lParam);
        if (!ours)
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        // The message owns its text: freed here whether or not it can be used.
        std::unique_ptr<HelperMessage> message(reinterpret_cast<HelperMessage*>(lParam));
        if (self && self->_handler && message)
            (*self->_handler)(*message);
        // The handler has already seen the stop request. The quit message then ends the loop in
        // run(), while the window itself stays until the destructor.
        if (msg == WM_DESTROY)
            PostQuitMessage(0);
        return 0;
    }

    HWND _hwnd = nullptr;
    bool _comInitialized = false;
    // Points at the caller's handler while run() is looping and is null otherwise; messages
    // dispatched outside run() are freed unhandled.
    const std::function<void(HelperMessage&)>* _handler = nullptr;
};

}  // namespace

std::unique_ptr<HelperMailbox> createHelperMailbox() {
    return std::make_unique<HelperWindow>();
}

}  // namespace vennari_kit
