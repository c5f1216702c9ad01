// The page's calls: window.chrome.webview.postMessage({id, op, args}) in,
// {id, result} or {id, error} back through PostWebMessageAsJson. Each call
// runs on a thread of its own, never on the window thread; its answer is
// posted back to the window thread, the only one that may touch the view.
#include <nlohmann/json.hpp>

#include <thread>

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
    std::thread([state = state_, id = id->get<uint64_t>(), message = std::move(message)] {
        std::wstring reply = platform::win::toWide(answer(id, state->calls(message)));
        state->dispatcher->post([state, reply = std::move(reply)] {
            if (state->view) state->view->PostWebMessageAsJson(reply.c_str());
        });
    }).detach();
}

}  // namespace dh::shell::win
