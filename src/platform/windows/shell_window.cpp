// The top-level window: "dirhound", a client area of the requested size in
// device-independent pixels scaled for its monitor, centred on the work
// area, the program's icon group 3, and the dark background painted by the
// window itself until the web view covers it.
#include <algorithm>

#include "platform/windows/shell_win.h"
#include "platform/windows/system_error.h"
#include "platform/windows/win_text.h"

namespace dh::shell::win {

namespace {

constexpr wchar_t kClassName[] = L"dirhound.window";
constexpr int kIconGroup = 3;
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
constexpr DWORD kExStyle = 0;

}  // namespace

MainWindow::MainWindow(const WindowSettings& settings, std::shared_ptr<Dispatcher> dispatcher,
                       WindowCallbacks callbacks)
    : settings_(settings), dispatcher_(std::move(dispatcher)), callbacks_(std::move(callbacks)) {}

MainWindow::~MainWindow() {
    destroy();
    if (background_) DeleteObject(background_);
    if (bigIcon_) DestroyIcon(bigIcon_);
    if (smallIcon_) DestroyIcon(smallIcon_);
}

Status MainWindow::create() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    background_ = CreateSolidBrush(RGB(settings_.red, settings_.green, settings_.blue));

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = windowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    wc.hbrBackground = background_;
    wc.lpszClassName = kClassName;
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return fail("register the window class: " + platform::win::systemMessage(GetLastError()));

    // Created hidden where the system would put it, then sized for the DPI
    // of that monitor and centred on its work area before it is shown.
    std::wstring title = platform::win::toWide(settings_.title);
    hwnd_ = CreateWindowExW(kExStyle, kClassName, title.c_str(), kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, this);
    if (!hwnd_) return fail("create the window: " + platform::win::systemMessage(GetLastError()));
    dispatcher_->attach(hwnd_);

    const UINT dpi = windowDpi(hwnd_);
    RECT frame{0, 0, MulDiv(settings_.width, static_cast<int>(dpi), 96),
               MulDiv(settings_.height, static_cast<int>(dpi), 96)};
    adjustWindowRect(&frame, kStyle, kExStyle, dpi);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& work = monitor.rcWork;
    // A window larger than the work area keeps its title bar on screen.
    const int x = std::max<int>(work.left, work.left + (work.right - work.left - width) / 2);
    const int y = std::max<int>(work.top, work.top + (work.bottom - work.top - height) / 2);
    SetWindowPos(hwnd_, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    loadIcons(dpi);

    ShowWindow(hwnd_, SW_SHOWNORMAL);
    UpdateWindow(hwnd_);
    return {};
}

RECT MainWindow::clientArea() const {
    RECT r{};
    if (hwnd_) GetClientRect(hwnd_, &r);
    return r;
}

void MainWindow::destroy() {
    if (hwnd_) DestroyWindow(hwnd_);
}

// The icons drawn for this DPI from the executable's icon group.
void MainWindow::loadIcons(UINT dpi) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    auto load = [&](int metricX, int metricY) {
        return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconGroup), IMAGE_ICON,
                                             systemMetric(metricX, dpi), systemMetric(metricY, dpi),
                                             LR_DEFAULTCOLOR));
    };
    HICON big = load(SM_CXICON, SM_CYICON);
    HICON small = load(SM_CXSMICON, SM_CYSMICON);
    if (big) SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    if (small) SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
    if (big && bigIcon_) DestroyIcon(bigIcon_);
    if (small && smallIcon_) DestroyIcon(smallIcon_);
    if (big) bigIcon_ = big;
    if (small) smallIcon_ = small;
}

LRESULT CALLBACK MainWindow::windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lp);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self || self->hwnd_ != hwnd) return DefWindowProcW(hwnd, msg, wp, lp);
    return self->handle(msg, wp, lp);
}

LRESULT MainWindow::handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case Dispatcher::kRunMessage:
            dispatcher_->runPending();
            return 0;
        case WM_SIZE:
            // Hidden while minimised, so the page is throttled like any
            // window nobody sees; otherwise it fills the client area.
            if (wp == SIZE_MINIMIZED) {
                if (callbacks_.shown) callbacks_.shown(false);
            } else {
                if (callbacks_.shown) callbacks_.shown(true);
                if (callbacks_.resized) callbacks_.resized(clientArea());
                layoutNotice(hwnd_);
            }
            return 0;
        case WM_CTLCOLORSTATIC:
            // The text that stands in for the page, light on the window's colour.
            if (isNotice(reinterpret_cast<HWND>(lp))) {
                HDC dc = reinterpret_cast<HDC>(wp);
                SetTextColor(dc, RGB(0xE0, 0xE0, 0xE0));
                SetBkColor(dc, RGB(settings_.red, settings_.green, settings_.blue));
                return reinterpret_cast<LRESULT>(background_);
            }
            break;
        case WM_MOVE:
            if (callbacks_.moved) callbacks_.moved();
            return 0;
        case WM_ACTIVATE: {
            LRESULT r = DefWindowProcW(hwnd_, msg, wp, lp);
            if (LOWORD(wp) != WA_INACTIVE && !IsIconic(hwnd_) && callbacks_.activated) callbacks_.activated();
            return r;
        }
        case WM_DPICHANGED: {
            const RECT* suggested = reinterpret_cast<const RECT*>(lp);
            SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            loadIcons(HIWORD(wp));
            return 0;
        }
        case WM_DESTROY: {
            dispatcher_->detach();
            if (callbacks_.destroyed) callbacks_.destroyed();
            SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
            hwnd_ = nullptr;
            PostQuitMessage(0);
            return 0;
        }
        default:
            break;
    }
    return DefWindowProcW(hwnd_, msg, wp, lp);
}

}  // namespace dh::shell::win
