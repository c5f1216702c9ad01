// The page's calls as the back end receives them: any text goes through
// handleCall's decoding and dispatch to the real search service. An answer
// must be JSON or a failure with a text; every search that starts must end
// and leave nothing registered; every event must be JSON.
//
// The harness keeps the run to itself: a search's root becomes a small tree
// made at start-up (an empty root stays empty, to reach that refusal) and
// its workers are at most four; the shell's own calls (the file manager, the
// browser, the clipboard) are stood in for below, and no folder picker is stored.
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/text.h"
#include "desktop/appref.h"
#include "desktop/calls.h"
#include "desktop/request.h"
#include "desktop/service.h"
#include "platform/shell.h"

namespace dh::shell {

// Stand-ins for the platform's shell: nothing leaves the process.
Status revealInFileManager(std::string_view path) {
    if (path.empty()) return fail("cannot show \"\": no such file");
    return {};
}
Status openURL(std::string_view) { return {}; }
Status copyToClipboard(std::string_view) { return {}; }
std::string homeFolder() { return "/"; }

}  // namespace dh::shell

namespace {

using dh::Json;

// Each event's payload is one JSON value.
class CheckingEmitter : public dh::shell::EventEmitter {
public:
    bool Emit(std::string_view, std::string_view, std::string payload) override {
        if (!Json::accept(payload)) __builtin_trap();
        return false;
    }
};

std::string tree;

void makeTree() {
    char tmpl[] = "/tmp/dh-calls-fuzz-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    tree = tmpl;
    namespace fs = std::filesystem;
    fs::create_directories(tree + "/a/b");
    fs::create_directories(tree + "/.hidden");
    for (const char* f : {"/a/x.txt", "/a/b/Report.PDF", "/r\xe9sum\xe9.pdf", "/.hidden/h.md", "/z"})
        if (FILE* fp = std::fopen((tree + f).c_str(), "w")) std::fclose(fp);
    fs::create_directory_symlink(tree + "/a", tree + "/link");
}

// The message with a Start's root and workers confined as said above; any
// other message unchanged, byte for byte.
std::string confine(std::string_view message) {
    Json msg = Json::parse(message.begin(), message.end(), nullptr, /*allow_exceptions=*/false);
    if (!msg.is_object()) return std::string(message);
    auto op = msg.find("op");
    auto args = msg.find("args");
    if (op == msg.end() || *op != "Start" || args == msg.end() || !args->is_array() || args->empty() ||
        !(*args)[0].is_object())
        return std::string(message);
    bool changed = false;
    for (auto& [key, v] : (*args)[0].items()) {
        const std::string k = dh::text::toLower(key);
        if (k == "root" && v.is_string() && !v.get_ref<const std::string&>().empty()) {
            v = tree;
            changed = true;
        } else if (k == "workers" && v.is_number_integer() && !v.is_number_unsigned() && v.get<int64_t>() > 4) {
            v = 4;
            changed = true;
        } else if (k == "workers" && v.is_number_unsigned() && v.get<uint64_t>() > 4) {
            v = 4;
            changed = true;
        }
    }
    return changed ? msg.dump(-1, ' ', false, Json::error_handler_t::replace) : std::string(message);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    makeTree();
    dh::setShellEmitter(std::make_shared<CheckingEmitter>());
    std::atexit([] { std::filesystem::remove_all(tree); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static dh::SearchService& service = *new dh::SearchService;
    const std::string message = confine(std::string_view(reinterpret_cast<const char*>(data), size));
    auto answer = dh::handleCall(service, message);
    if (!answer) {
        if (answer.error().text().empty()) __builtin_trap();
    } else {
        Json value = Json::parse(*answer, nullptr, /*allow_exceptions=*/false);
        if (value.is_discarded()) __builtin_trap();
        // A started search: stop it at once, or let it end by itself.
        if (value.is_string() && service.IsRunning(value.get<std::string>()) && size % 2 == 0)
            (void)service.Cancel(value.get<std::string>());
    }
    // Whatever started has ended before the next input, and nothing stays.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (service.tasks().live() > 0) {
        if (std::chrono::steady_clock::now() > limit) __builtin_trap();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (answer && answer->size() > 2 && (*answer)[0] == '"' &&
        service.IsRunning(Json::parse(*answer).get<std::string>()))
        __builtin_trap();
    return 0;
}
