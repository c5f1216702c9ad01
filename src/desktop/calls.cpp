/*
 * Turns one JSON message into one call on the search service or the shell, and the outcome back
 * into JSON text or an error. handleCall checks the message's shape, looks the operation up in a
 * fixed table and compares the argument count before it runs the entry's function, so those
 * functions index their arguments without a check of their own. What each argument must be is
 * decided inside the entry, through decodeRequest or decodeText.
 */
#include "desktop/calls.h"

#include <functional>
#include <span>

#include "base/json.h"
#include "base/text.h"
#include "desktop/request.h"
#include "platform/shell.h"

namespace dh {

namespace {

using Args = std::span<const Json>;
using Op = std::function<Expected<std::string>(SearchService&, Args)>;

std::string nullJson() { return "null"; }

// Only a successful text is quoted as JSON; an error passes on untouched, because it travels as
// plain text.
Expected<std::string> textResult(Expected<std::string> r) {
    if (!r) return fail(r.error());
    return json::quote(*r);
}

Expected<std::string> noResult(Status st) {
    if (!st) return fail(st.error());
    return nullJson();
}

// Decodes the one text argument and passes it to `f`.
template <class F>
Expected<std::string> withText(Args args, F f) {
    // args[0] exists only because handleCall has compared the count, so this is for entries whose
    // argCount is 1. A JSON null decodes to an empty string, so `f` must cope with one.
    auto text = decodeText(args[0], 0);
    if (!text) return fail(text.error());
    return f(*text);
}

struct Operation {
    std::string_view name;
    size_t argCount;
    Op call;
};

// Names are matched exactly, case included. An entry's argCount must cover the highest index its
// function reads.
const Operation kOperations[] = {
    {"Start", 1,
     [](SearchService& s, Args a) -> Expected<std::string> {
         auto req = decodeRequest(a[0], 0);
         if (!req) return fail(req.error());
         return textResult(s.Start(std::move(*req)));
     }},
    {"Cancel", 1,
     [](SearchService& s, Args a) {
         return withText(a, [&](const std::string& id) { return noResult(s.Cancel(id)); });
     }},
    {"IsRunning", 1,
     [](SearchService& s, Args a) {
         return withText(a, [&](const std::string& id) -> Expected<std::string> {
             return s.IsRunning(id) ? "true" : "false";
         });
     }},
    {"About", 0,
     [](SearchService& s, Args) -> Expected<std::string> {
         AboutInfo info = s.About();
         std::string out = "{\"name\":" + json::quote(info.Name);
         out += ",\"version\":" + json::quote(info.Version);
         out += ",\"copyright\":" + json::quote(info.Copyright);
         out += ",\"url\":" + json::quote(info.URL) + "}";
         return out;
     }},
    {"Version", 0, [](SearchService& s, Args) -> Expected<std::string> { return json::quote(s.Version()); }},
    {"RevealInExplorer", 1,
     [](SearchService& s, Args a) {
         return withText(a, [&](const std::string& path) { return noResult(s.RevealInExplorer(path)); });
     }},
    {"PickRoot", 1,
     [](SearchService& s, Args a) {
         return withText(a, [&](const std::string& current) { return textResult(s.PickRoot(current)); });
     }},
    {"CopyToClipboard", 1,
     [](SearchService&, Args a) {
         return withText(a, [](const std::string& text) { return noResult(shell::copyToClipboard(text)); });
     }},
    {"OpenURL", 1,
     [](SearchService&, Args a) {
         return withText(a, [](const std::string& url) { return noResult(openExternalURL(url)); });
     }},
};

}  // namespace

Expected<std::string> handleCall(SearchService& service, std::string_view message) {
    // With exceptions off, a syntax error yields a discarded value instead of a throw, hence the
    // is_discarded test.
    Json msg = Json::parse(message.begin(), message.end(), nullptr, /*allow_exceptions=*/false);
    if (msg.is_discarded() || !msg.is_object()) return fail("malformed call: not a JSON object");
    auto op = msg.find("op");
    if (op == msg.end() || !op->is_string()) return fail("malformed call: no operation name");
    const std::string name = op->get<std::string>();

    // Absent and null "args" both count as an empty list, so {"op":"Version"} passes the check for
    // 0 arguments. The list is a named local because `args` may point to it until the call is
    // over.
    Json noArgs = Json::array();
    const Json* args = &noArgs;
    if (auto a = msg.find("args"); a != msg.end() && !a->is_null()) {
        if (!a->is_array()) return fail("malformed call: arguments are not a list");
        args = &*a;
    }

    for (const Operation& o : kOperations) {
        if (o.name != name) continue;
        if (args->size() != o.argCount)
            return fail("operation " + text::quote(name) + " takes " + std::to_string(o.argCount) +
                        (o.argCount == 1 ? " argument" : " arguments") + ", got " +
                        std::to_string(args->size()));
        // The span views the array inside `msg` or `noArgs` without copying it, so an operation
        // must copy whatever it keeps after returning.
        return o.call(service, Args(args->get_ref<const Json::array_t&>()));
    }
    return fail("unknown operation " + text::quote(name));
}

Status openExternalURL(std::string_view url) {
    if (!shell::isWebAddress(url))
        return fail("refusing to open " + text::quote(url) + ": only http and https addresses are opened");
    return shell::openURL(url);
}

}  // namespace dh
