// The page's calls: window.chrome.webview.postMessage({id, op, args}) in,
// {id, result} or {id, error} back through PostWebMessageAsJson. Each call
// runs on a thread of its own, never on the window thread; its answer is
// posted back to the window thread, the only one that may touch the view.
#include <nlohmann/json.hpp>

#include <thread>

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
std::string answer(const nlohmann::json& id, const Expected<std::string>& result) {
    std::string out = "{\"id\":" + id.dump();
    if (result) {
        out += ",\"result\":" + *result + "}";
    } else {
        out += ",\"error\":" + nlohmann::json(result.error().text()).dump(-1, ' ', false,
                                                                          nlohmann::json::error_handler_t::replace) +
               "}";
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
    if (!parsed.is_object() || !parsed.contains("id") || !parsed["id"].is_number_integer()) return;
    nlohmann::json id = parsed["id"];
    std::thread([state = state_, id = std::move(id), message = std::move(message)] {
        std::wstring reply = platform::win::toWide(answer(id, state->calls(message)));
        state->dispatcher->post([state, reply = std::move(reply)] {
            if (state->view) state->view->PostWebMessageAsJson(reply.c_str());
        });
    }).detach();
}

}  // namespace dh::shell::win
