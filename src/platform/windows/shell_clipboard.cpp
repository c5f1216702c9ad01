// The clipboard: the text as CF_UNICODETEXT. The clipboard must be opened by
// a window for SetClipboardData to take the data, so the calling thread makes
// a message-only window for the moment it needs one; the data stays on the
// clipboard after that window has gone.
#include <windows.h>

#include <cstring>
#include <string>

#include "platform/shell.h"
#include "platform/windows/system_error.h"
#include "platform/windows/win_text.h"

namespace dh::shell {

namespace {

namespace win = platform::win;

// Another program may hold the clipboard open for a moment.
constexpr int kOpenAttempts = 20;
constexpr DWORD kOpenPauseMs = 10;

Error clipboardError(std::string_view step) {
    return Error("copy to the clipboard: " + std::string(step) + ": " + win::systemMessage(GetLastError()));
}

class MessageWindow {
public:
    MessageWindow()
        : hwnd_(CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr),
                                nullptr)) {}
    ~MessageWindow() {
        if (hwnd_) DestroyWindow(hwnd_);
    }
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;
    HWND get() const { return hwnd_; }

private:
    HWND hwnd_;
};

Status putText(HWND owner, const std::wstring& wide) {
    const size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!memory) return fail(clipboardError("allocate"));
    void* target = GlobalLock(memory);
    if (!target) {
        Error err = clipboardError("lock");
        GlobalFree(memory);
        return fail(std::move(err));
    }
    std::memcpy(target, wide.c_str(), bytes);
    GlobalUnlock(memory);

    bool open = false;
    for (int i = 0; i < kOpenAttempts && !(open = OpenClipboard(owner) != 0); ++i) Sleep(kOpenPauseMs);
    if (!open) {
        Error err = clipboardError("open");
        GlobalFree(memory);
        return fail(std::move(err));
    }
    if (!EmptyClipboard() || !SetClipboardData(CF_UNICODETEXT, memory)) {
        Error err = clipboardError("set");
        CloseClipboard();
        GlobalFree(memory);  // still ours: the clipboard did not take it
        return fail(std::move(err));
    }
    CloseClipboard();  // the clipboard owns the memory now
    return {};
}

}  // namespace

Status copyToClipboard(std::string_view text) {
    std::wstring wide = win::toWide(text);
    MessageWindow owner;
    if (!owner.get()) return fail(clipboardError("window"));
    return putText(owner.get(), wide);
}

}  // namespace dh::shell
