// The test's line to the stand-in: a TCP listener on 127.0.0.1 at
// DIRHOUND_STANDIN_PORT. Commands are read on a thread of their own and
// carried out on the window thread; answers and events are written from
// there. Events raised before the test connects wait for it.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>
#include <thread>

#include "standin_objects.h"

namespace standin {

namespace {

// Runs the conversation between a test and the window under test. A detached thread in serve
// accepts one connection at a time, cuts the incoming bytes into lines and queues each parsed line
// with later(), so command() touches windows and web view objects on the window thread. The answer
// leaves through send(), which events use too. sendMu guards both `client` and `waiting`, since
// the socket thread changes them while the window thread sends. Without a connection, lines
// collect in `waiting` and go out first when the next one is accepted.
std::mutex sendMu;
SOCKET client = INVALID_SOCKET;
std::vector<std::string> waiting;  // lines before the test connected

// Callers hold sendMu, so two messages can't mix their bytes. A failed send drops the rest of the
// line without a report; the socket thread notices the broken connection itself when recv fails.
void writeLine(SOCKET s, const std::string& line) {
    size_t done = 0;
    while (done < line.size()) {
        // send may take only part of the data: if it accepts 60 bytes of a 100-byte line, the next
        // turn starts at offset 60 with 40 left.
        int n = ::send(s, line.data() + done, static_cast<int>(line.size() - done), 0);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// Runs until accept fails. After a client disconnects the loop returns to accept, so a test may
// connect again.
void serve(SOCKET listener) {
    for (;;) {
        SOCKET s = accept(listener, nullptr, nullptr);
        if (s == INVALID_SOCKET) return;
        {
            // The lock spans both publishing the socket and the replay. A send() from the window
            // thread therefore waits until the older lines are out, which keeps messages in the
            // order they were raised.
            std::lock_guard lock(sendMu);
            client = s;
            for (const std::string& line : waiting) writeLine(s, line);
            waiting.clear();
        }
        // Belongs to one connection, so half a line left by a client that hung up never runs into
        // the next client's first command.
        std::string buffer;
        char chunk[65536];
        for (;;) {
            int n = recv(s, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            buffer.append(chunk, static_cast<size_t>(n));
            // TCP keeps no line boundaries. One recv may bring two commands or half of one: after
            // `{"cmd":"state"}\n{"cm` the first is queued and `{"cm` stays in the buffer until the
            // rest arrives.
            for (size_t eol; (eol = buffer.find('\n')) != std::string::npos;) {
                // With exceptions turned off, bad input gives a discarded value, which the task
                // below tests for. A throw here would leave the thread's function and end the
                // process.
                Json request = Json::parse(buffer.substr(0, eol), nullptr, false);
                buffer.erase(0, eol + 1);
                // Captures the request by value, because this loop iteration is over by the time
                // the window thread runs the task.
                later([request] {
                    Json answer = request.is_discarded() ? Json{{"error", "not JSON"}} : command(request);
                    // Echoes the caller's id so that the test can match an answer to its command
                    // among the events that arrive in between.
                    if (request.is_object() && request.contains("id")) answer["id"] = request["id"];
                    send(answer);
                });
            }
        }
        // Closing and clearing happen under the lock, so send() can't write to a socket handle
        // that is already closed. From here on messages go to `waiting` again.
        std::lock_guard lock(sendMu);
        closesocket(s);
        client = INVALID_SOCKET;
    }
}

// ---- looking at the window --------------------------------------------------

// The pixels of an icon's colour bitmap, for comparing two icons.
std::string iconPixels(HICON icon, int* width, int* height) {
    // Returns an empty string when there is no icon, which callers use as the sign of failure;
    // width and height then keep the caller's values.
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info)) return {};
    BITMAP bm{};
    GetObjectW(info.hbmColor, sizeof bm, &bm);
    *width = bm.bmWidth;
    *height = bm.bmHeight;
    BITMAPINFO bi{};
    // Asks for uncompressed 32-bit pixels whatever the bitmap's own format, so two icons compare
    // byte by byte. Rows of 4-byte pixels need no padding, hence width * height * 4: a 32 by 32
    // icon gives 4096 bytes.
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = bm.bmWidth;
    bi.bmiHeader.biHeight = bm.bmHeight;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    std::string pixels(static_cast<size_t>(bm.bmWidth) * bm.bmHeight * 4, '\0');
    HDC dc = GetDC(nullptr);
    GetDIBits(dc, info.hbmColor, 0, bm.bmHeight, pixels.data(), &bi, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    // GetIconInfo creates both bitmaps for the caller, who must delete them or leak two GDI
    // objects per call.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return pixels;
}

// Whether the window's icon of this kind is the executable's icon group 3
// drawn at the icon's own size.
Json iconReport(HWND hwnd, WPARAM which) {
    // This icon still belongs to the window and must not be destroyed here, unlike the copy loaded
    // below without LR_SHARED.
    HICON icon = reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, which, 0));
    int w = 0, h = 0;
    std::string pixels = iconPixels(icon, &w, &h);
    // A JSON null tells the test that the window has no icon of this kind.
    if (pixels.empty()) return nullptr;
    HICON group = static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(3), IMAGE_ICON, w, h, LR_DEFAULTCOLOR));
    int gw = 0, gh = 0;
    std::string expected = iconPixels(group, &gw, &gh);
    if (group) DestroyIcon(group);
    return Json{{"width", w}, {"height", h}, {"isGroup3", !expected.empty() && expected == pixels}};
}

// Text beyond 1023 characters is cut off. The buffer starts empty, so a failed call gives an empty
// string.
std::string windowText(HWND hwnd) {
    wchar_t buf[1024] = L"";
    GetWindowTextW(hwnd, buf, 1024);
    return utf8(buf);
}

// `lp` carries the address of the caller's JSON array. Returning TRUE keeps the enumeration going;
// window class names ignore case, hence _wcsicmp.
BOOL CALLBACK collectStaticText(HWND hwnd, LPARAM lp) {
    wchar_t cls[64] = L"";
    GetClassNameW(hwnd, cls, 64);
    if (_wcsicmp(cls, L"Static") == 0 && IsWindowVisible(hwnd))
        reinterpret_cast<Json*>(lp)->push_back(windowText(hwnd));
    return TRUE;
}

Json describeWindow(HWND hwnd) {
    Json out;
    // This `client` is a rectangle and hides the socket of the same name. GetClientRect gives a
    // size from origin 0,0, while GetWindowRect gives screen coordinates.
    RECT client{}, frame{};
    GetClientRect(hwnd, &client);
    GetWindowRect(hwnd, &frame);
    out["title"] = windowText(hwnd);
    out["client"] = Json{client.right - client.left, client.bottom - client.top};
    out["frame"] = Json{frame.left, frame.top, frame.right, frame.bottom};
    out["dpi"] = GetDpiForWindow(hwnd);
    MONITORINFO monitor{};
    // GetMonitorInfoW requires the size to be filled in before the call.
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor);
    out["work"] = Json{monitor.rcWork.left, monitor.rcWork.top, monitor.rcWork.right, monitor.rcWork.bottom};
    LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
    out["visible"] = IsWindowVisible(hwnd) != FALSE;
    out["minimized"] = IsIconic(hwnd) != FALSE;
    out["maximized"] = IsZoomed(hwnd) != FALSE;
    out["resizable"] = (style & WS_THICKFRAME) != 0;
    // WS_CAPTION consists of two bits, WS_BORDER and WS_DLGFRAME. Testing for nonzero would report
    // a caption on a window that merely has a border.
    out["hasCaption"] = (style & WS_CAPTION) == WS_CAPTION;
    out["iconBig"] = iconReport(hwnd, ICON_BIG);
    out["iconSmall"] = iconReport(hwnd, ICON_SMALL);
    LOGBRUSH brush{};
    auto hbr = reinterpret_cast<HBRUSH>(GetClassLongPtrW(hwnd, GCLP_HBRBACKGROUND));
    // GetObjectW fails when the class stores a system colour number in place of a brush handle;
    // the key is then left out.
    if (hbr && GetObjectW(hbr, sizeof brush, &brush))
        out["classBackground"] = Json{GetRValue(brush.lbColor), GetGValue(brush.lbColor), GetBValue(brush.lbColor)};
    // What the window itself paints where the (absent) browser would be.
    RedrawWindow(hwnd, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_UPDATENOW);
    HDC dc = GetDC(hwnd);
    COLORREF px = GetPixel(dc, 10, 10);
    ReleaseDC(hwnd, dc);
    out["pixel"] = px == CLR_INVALID ? Json(nullptr) : Json{GetRValue(px), GetGValue(px), GetBValue(px)};
    out["foreground"] = GetForegroundWindow() == hwnd;
    // A text the program shows in place of the page: its visible static
    // controls.
    Json texts = Json::array();
    // Reaches nested children too, not just direct ones. `texts` starts as an array so that no
    // matches give [] and not null.
    EnumChildWindows(hwnd, collectStaticText, reinterpret_cast<LPARAM>(&texts));
    out["texts"] = texts;
    return out;
}

// The process's visible dialogs (the folder picker), with their buttons.
struct DialogSearch {
    std::vector<HWND> found;
};

// EnumWindows walks the top-level windows of every process, so the process id is checked; #32770
// is the system's class for dialogs.
BOOL CALLBACK collectDialog(HWND hwnd, LPARAM lp) {
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    wchar_t cls[64] = L"";
    GetClassNameW(hwnd, cls, 64);
    if (pid == GetCurrentProcessId() && IsWindowVisible(hwnd) && wcscmp(cls, L"#32770") == 0)
        reinterpret_cast<DialogSearch*>(lp)->found.push_back(hwnd);
    return TRUE;
}

BOOL CALLBACK collectChildText(HWND hwnd, LPARAM lp) {
    auto* texts = reinterpret_cast<Json*>(lp);
    wchar_t cls[64] = L"";
    GetClassNameW(hwnd, cls, 64);
    std::string text = windowText(hwnd);
    if (!text.empty()) texts->push_back(Json{{"class", utf8(cls)}, {"id", GetDlgCtrlID(hwnd)}, {"text", text}});
    return TRUE;
}

HWND findDialog() {
    DialogSearch search;
    EnumWindows(collectDialog, reinterpret_cast<LPARAM>(&search));
    return search.found.empty() ? nullptr : search.found.front();
}

Json dialogCommand(const Json& request) {
    HWND dialog = findDialog();
    if (!dialog) return Json{{"dialog", nullptr}};
    const std::string action = request.value("action", "");
    if (action == "cancel") {
        // Posted, not sent: the call returns at once and the dialog handles the button in its own
        // loop. "cancelled" thus means requested, and the dialog may still be open when the answer
        // goes out.
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        return Json{{"dialog", "cancelled"}};
    }
    if (action == "choose") {
        // Types the folder into the file name box and presses the button.
        std::wstring path = wide(request.value("path", ""));
        HWND edit = GetDlgItem(dialog, 1152 /* edt1 */);
        // Dialog styles differ in where the name is typed: either a plain edit control or an edit
        // nested in a combo box.
        if (!edit) {
            HWND combo = GetDlgItem(dialog, 1148 /* cmb13 */);
            edit = combo ? FindWindowExW(combo, nullptr, L"Edit", nullptr) : nullptr;
        }
        if (!edit) return Json{{"error", "no file name box"}};
        SetWindowTextW(edit, path.c_str());
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        return Json{{"dialog", "chosen"}};
    }
    // Any other action, or none, only describes the dialog.
    Json texts = Json::array();
    EnumChildWindows(dialog, collectChildText, reinterpret_cast<LPARAM>(&texts));
    return Json{{"dialog", Json{{"title", windowText(dialog)}, {"owner", GetWindow(dialog, GW_OWNER) != nullptr},
                                {"controls", texts}}}};
}

}  // namespace

void send(const Json& message) {
    // Replaces invalid UTF-8 instead of throwing. dump escapes line breaks inside strings, so a
    // message always fills exactly one line.
    std::string line = message.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    std::lock_guard lock(sendMu);
    if (client == INVALID_SOCKET) {
        waiting.push_back(std::move(line));
        return;
    }
    writeLine(client, line);
}

void startControl() {
    static bool started = false;
    if (started) return;
    // Set before anything can fail, so a missing port or a failed bind isn't tried again by a
    // later call.
    started = true;
    char port[16] = "";
    if (!GetEnvironmentVariableA("DIRHOUND_STANDIN_PORT", port, sizeof port)) return;
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    BOOL reuse = TRUE;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse), sizeof reuse);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<u_short>(atoi(port)));
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 1) != 0) {
        log("control: cannot listen on port " + std::string(port));
        return;
    }
    std::thread(serve, listener).detach();
}

// "state" and "dialog" come before the controller check, as they also work without a web view.
// Missing fields take the defaults given here.
Json command(const Json& request) {
    const std::string cmd = request.value("cmd", "");
    Controller* controller = currentController();
    WebView* view = currentView();
    if (cmd == "state") {
        Json out{{"environments", environmentsCreated()}};
        if (controller) {
            out["controller"] = controller->describe();
            out["view"] = view->describe();
            out["window"] = describeWindow(controller->parent());
        }
        return out;
    }
    if (cmd == "dialog") return dialogCommand(request);
    if (!controller) return Json{{"error", "no web view"}};
    HWND parent = controller->parent();
    if (cmd == "request")
        return view->request(wide(request.value("uri", "")), wide(request.value("method", "GET")));
    if (cmd == "navigate")
        return view->navigate(wide(request.value("uri", "")), request.value("user", false),
                              request.value("frame", false));
    // The default 0ull also fixes the type read from JSON, so a 64-bit navigation id isn't
    // narrowed to int.
    if (cmd == "complete")
        return view->complete(request.value("navigation", 0ull), request.value("success", true),
                              request.value("status", 0));
    if (cmd == "newwindow") return view->newWindow(wide(request.value("uri", "")), request.value("user", false));
    if (cmd == "post")
        return view->post(wide(request.value("json", "")), wide(request.value("source", "")));
    if (cmd == "fail")
        return view->failProcess(static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(request.value("kind", 0)));
    if (cmd == "show") {
        const std::string how = request.value("how", "");
        ShowWindow(parent, how == "minimize" ? SW_MINIMIZE : how == "maximize" ? SW_MAXIMIZE : SW_RESTORE);
        return Json{{"window", describeWindow(parent)}, {"controller", controller->describe()}};
    }
    if (cmd == "resize") {
        // Sets the outer size, borders and caption included, so the client area reported back is
        // usually smaller.
        SetWindowPos(parent, nullptr, 0, 0, request.value("width", 800), request.value("height", 600),
                     SWP_NOMOVE | SWP_NOZORDER);
        return Json{{"window", describeWindow(parent)}, {"controller", controller->describe()}};
    }
    if (cmd == "dpichanged") {
        // What the system sends when the window moves to a monitor of
        // another scale: the new DPI and the rectangle it suggests.
        const UINT dpi = request.value("dpi", 96);
        RECT suggested{request.value("left", 0), request.value("top", 0), request.value("right", 800),
                       request.value("bottom", 600)};
        // Both words carry the same DPI: 144, a scale of 150%, is passed as 144 for x and for y.
        // SendMessageW returns after the handler ran, so `suggested` may live on the stack and the
        // answer shows the result.
        SendMessageW(parent, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
        return Json{{"window", describeWindow(parent)}, {"controller", controller->describe()}};
    }
    if (cmd == "activate") {
        SetForegroundWindow(parent);
        SetActiveWindow(parent);
        return Json{{"window", describeWindow(parent)}, {"controller", controller->describe()}};
    }
    if (cmd == "close") {
        // Posting lets this task finish and send its answer before the window handles WM_CLOSE.
        PostMessageW(parent, WM_CLOSE, 0, 0);
        return Json{{"closing", true}};
    }
    return Json{{"error", "unknown command " + cmd}};
}

}  // namespace standin
