// The page's calls: window.chrome.webview.postMessage({id, op, args}) in,
// {id, result} or {id, error} back through PostWebMessageAsJson. The call
// handler carries each call out off the window thread; its answer is posted
// back to the window thread, the only one that may touch the view.
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "platform/windows/shell_win.h"
#include "platform/windows/win_text.h"

namespace dh::shell::win {

struct CallChannel::State {
    CallHandler calls;
    std::shared_ptr<Dispatcher> dispatcher;
    ComPtr<webview2::ICoreWebView2> view;  // window thread only
};

namespace {

// The answer to call `id`: its result (JSON text) or its failure's text.
std::string answer(uint64_t id, const Expected<std::string>& result) {
    std::string out = "{\"id\":" + std::to_string(id);
    if (result) {
        out += ",\"result\":" + *result + "}";
    } else {
        out += ",\"error\":" + json::quote(result.error().text()) + "}";
    }
    return out;
}

}  // namespace

CallChannel::CallChannel(CallHandler calls, std::shared_ptr<Dispatcher> dispatcher)
    : state_(std::make_shared<State>(State{std::move(calls), std::move(dispatcher), nullptr})) {}

void CallChannel::attach(webview2::ICoreWebView2* view) { state_->view = view; }

void CallChannel::received(std::string message) {
    nlohmann::json parsed = nlohmann::json::parse(message, nullptr, /*allow_exceptions=*/false);
    // Without an id there is no one to answer.
    if (!parsed.is_object()) return;
    auto id = parsed.find("id");
    if (id == parsed.end() || !id->is_number_unsigned()) return;
    state_->calls(std::move(message), [state = state_, id = id->get<uint64_t>()](Expected<std::string> result) {
        std::wstring reply = platform::win::toWide(answer(id, result));
        state->dispatcher->post([state, reply = std::move(reply)] {
            if (state->view) state->view->PostWebMessageAsJson(reply.c_str());
        });
    });
}

}  // namespace dh::shell::win
