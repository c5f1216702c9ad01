// Per-monitor DPI. Its functions came with Windows 10 version 1607 (the
// awareness call with 1703): they are looked up when first needed, so that
// the program, command line included, still starts on earlier Windows 10,
// where the window is then scaled by the system's DPI.
#include "platform/windows/shell_win.h"

namespace dh::shell::win {

namespace {

template <class F>
F user32(const char* name) {
    static HMODULE module = GetModuleHandleW(L"user32.dll");
    return module ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

UINT systemDpi() {
    HDC screen = GetDC(nullptr);
    int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

}  // namespace

void usePerMonitorDpi() {
    using Fn = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
    // The manifest asks for it already; this covers a manifest the system
    // did not read.
    static const Fn set = user32<Fn>("SetProcessDpiAwarenessContext");
    if (set) set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
}

UINT windowDpi(HWND hwnd) {
    using Fn = UINT(WINAPI*)(HWND);
    static const Fn get = user32<Fn>("GetDpiForWindow");
    UINT dpi = get ? get(hwnd) : 0;
    return dpi ? dpi : systemDpi();
}

void adjustWindowRect(RECT* rect, DWORD style, DWORD exStyle, UINT dpi) {
    using Fn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
    static const Fn adjust = user32<Fn>("AdjustWindowRectExForDpi");
    if (!adjust || !adjust(rect, style, FALSE, exStyle, dpi)) AdjustWindowRectEx(rect, style, FALSE, exStyle);
}

int systemMetric(int index, UINT dpi) {
    using Fn = int(WINAPI*)(int, UINT);
    static const Fn get = user32<Fn>("GetSystemMetricsForDpi");
    return get ? get(index, dpi) : GetSystemMetrics(index);
}

}  // namespace dh::shell::win
