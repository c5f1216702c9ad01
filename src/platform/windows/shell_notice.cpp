// A short text in the window in place of the page, when the page cannot be
// shown: a static control over the client area, in the window's colours.
// The web view is hidden while it shows, so the text is what the user sees
// rather than an empty dark window.
#include "platform/windows/shell_win.h"

namespace dh::shell::win {

namespace {

constexpr int kNoticeId = 0x4E4F;  // the control's id among the window's children
constexpr int kMargin = 24;

RECT noticeArea(HWND parent) {
    RECT r{};
    GetClientRect(parent, &r);
    const int margin = MulDiv(kMargin, static_cast<int>(windowDpi(parent)), 96);
    InflateRect(&r, -margin, -margin);
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

}  // namespace

void showNotice(HWND parent, const std::wstring& text) {
    if (!parent) return;
    HWND notice = GetDlgItem(parent, kNoticeId);
    RECT r = noticeArea(parent);
    if (!notice) {
        notice = CreateWindowExW(0, L"STATIC", text.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, r.left,
                                 r.top, r.right - r.left, r.bottom - r.top, parent,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(kNoticeId)), GetModuleHandleW(nullptr),
                                 nullptr);
        if (notice) SendMessageW(notice, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
    } else {
        SetWindowTextW(notice, text.c_str());
    }
    if (notice) BringWindowToTop(notice);
}

void hideNotice(HWND parent) {
    if (HWND notice = parent ? GetDlgItem(parent, kNoticeId) : nullptr) DestroyWindow(notice);
}

void layoutNotice(HWND parent) {
    if (HWND notice = parent ? GetDlgItem(parent, kNoticeId) : nullptr) {
        RECT r = noticeArea(parent);
        SetWindowPos(notice, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

bool isNotice(HWND control) { return control && GetDlgCtrlID(control) == kNoticeId; }

}  // namespace dh::shell::win
