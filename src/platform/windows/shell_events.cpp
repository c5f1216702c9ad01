// Events to the page: the hooks the shared event stream needs on WebView2.
// A batch goes to the page with PostWebMessageAsJson and arrives as the data
// of a "message" event on window.chrome.webview; the page answers
// {"ack": seq} when its handlers have run. A page that has set up its
// listener says {"ready": true}; until then nothing is delivered, since a
// message the page is not yet listening for is lost.
#include <nlohmann/json.hpp>

#include "platform/windows/shell_win.h"
#include "platform/windows/win_text.h"

namespace dh::shell::win {

void WebViewEventPort::deliver(uint64_t seq, std::string batch) {
    // Without a view (it is being made again) the page that would take the
    // batch is gone; the new page's readiness starts delivery over.
    if (!view_) return;
    if (FAILED(view_->PostWebMessageAsJson(platform::win::toWide(batch).c_str()))) {
        // The page cannot take it now or later: counted as handled, so the
        // events after it still go out.
        if (auto sink = sink_.lock()) sink->acknowledged(seq);
    }
}

void WebViewEventPort::pageReady(bool ready) {
    ready_ = ready;
    if (auto sink = sink_.lock()) sink->pageReady(ready);
}

bool WebViewEventPort::received(std::string_view message) {
    nlohmann::json parsed = nlohmann::json::parse(message, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object() || parsed.contains("id")) return false;
    if (auto ack = parsed.find("ack"); ack != parsed.end()) {
        if (ack->is_number_unsigned())
            if (auto sink = sink_.lock()) sink->acknowledged(ack->get<uint64_t>());
        return true;
    }
    if (auto ready = parsed.find("ready"); ready != parsed.end()) {
        if (ready->is_boolean() && ready->get<bool>()) pageReady(true);
        return true;
    }
    return false;
}

void WebViewEventPort::close() {
    view_.Reset();
    if (auto sink = sink_.lock()) sink->closed();
}

}  // namespace dh::shell::win
