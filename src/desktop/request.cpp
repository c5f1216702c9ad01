/*
 * Decodes a call's JSON arguments into a SearchRequest or a string. decodeRequest walks the
 * object's members, finds each key in a table of setters and lets the setter check the type and
 * store the value. Null leaves a field at its default, unknown keys are ignored, and the first
 * wrong type ends the decoding with an error that names the argument and the field.
 */
#include "desktop/request.h"

#include <cstdint>
#include <limits>
#include <string_view>

#include "base/text.h"

namespace dh {

namespace {

std::string_view typeName(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return "bool";
        case Json::value_t::string: return "string";
        case Json::value_t::array: return "array";
        case Json::value_t::object: return "object";
        // Signed, unsigned and floating-point values are separate types in the library but share
        // one name in messages.
        default: return "number";
    }
}

std::unexpected<Error> parseFailure(int argIndex, const std::string& description) {
    return fail("could not parse argument #" + std::to_string(argIndex) + ": " + description);
}

// Numbers are shown with their value, other types by name only: 1.5 for maxResults gives 'cannot
// unmarshal number 1.5 into field "maxResults" of type int64'.
std::string fieldFault(const Json& v, std::string_view key, std::string_view type) {
    std::string what(typeName(v));
    if (v.is_number()) what += " " + v.dump();
    return "cannot unmarshal " + what + " into field \"" + std::string(key) + "\" of type " +
           std::string(type);
}

using Setter = Status (*)(SearchRequest&, const Json&, std::string_view key);

Status setText(std::string& field, const Json& v, std::string_view key) {
    if (v.is_null()) return {};
    if (!v.is_string()) return fail(fieldFault(v, key, "string"));
    field = v.get<std::string>();
    return {};
}

Status setInt(int64_t& field, const Json& v, std::string_view key) {
    if (v.is_null()) return {};
    // The library counts unsigned values as integers too, and its parser stores non-negative
    // numbers as unsigned. So -1 is taken here, while 5 goes to the next check.
    if (v.is_number_integer() && !v.is_number_unsigned()) {
        field = v.get<int64_t>();
        return {};
    }
    // Compared as unsigned before the cast, so 9223372036854775807 is accepted, and
    // 9223372036854775808 is refused instead of turning negative.
    if (v.is_number_unsigned() && v.get<uint64_t>() <= uint64_t(std::numeric_limits<int64_t>::max())) {
        field = static_cast<int64_t>(v.get<uint64_t>());
        return {};
    }
    // A fraction, an exponent form or a number beyond the 64-bit range.
    return fail(fieldFault(v, key, "int64"));
}

Status setBool(bool& field, const Json& v, std::string_view key) {
    if (v.is_null()) return {};
    if (!v.is_boolean()) return fail(fieldFault(v, key, "bool"));
    field = v.get<bool>();
    return {};
}

struct Field {
    std::string_view key;  // as the page writes it
    Setter set;
};

// One row per accepted key; a key without a row is silently ignored. The lambdas must stay free of
// captures, or they no longer convert to the plain function pointer Setter.
const Field kFields[] = {
    {"id", [](SearchRequest& r, const Json& v, std::string_view k) { return setText(r.ID, v, k); }},
    {"root", [](SearchRequest& r, const Json& v, std::string_view k) { return setText(r.Root, v, k); }},
    {"name", [](SearchRequest& r, const Json& v, std::string_view k) { return setText(r.Name, v, k); }},
    {"ext", [](SearchRequest& r, const Json& v, std::string_view k) { return setText(r.Extension, v, k); }},
    {"glob", [](SearchRequest& r, const Json& v, std::string_view k) { return setText(r.Glob, v, k); }},
    {"regex", [](SearchRequest& r, const Json& v, std::string_view k) { return setText(r.Regex, v, k); }},
    {"type", [](SearchRequest& r, const Json& v, std::string_view k) { return setText(r.Type, v, k); }},
    {"maxResults", [](SearchRequest& r, const Json& v, std::string_view k) { return setInt(r.MaxResults, v, k); }},
    {"workers", [](SearchRequest& r, const Json& v, std::string_view k) { return setInt(r.Workers, v, k); }},
    {"skipHidden", [](SearchRequest& r, const Json& v, std::string_view k) { return setBool(r.SkipHidden, v, k); }},
    {"follow", [](SearchRequest& r, const Json& v, std::string_view k) { return setBool(r.Follow, v, k); }},
    {"exclude", [](SearchRequest& r, const Json& v, std::string_view k) { return setText(r.Exclude, v, k); }},
    // Checked like the others and dropped: a desktop search always fills
    // size and modification time.
    {"size",
     [](SearchRequest&, const Json& v, std::string_view k) {
         bool wanted = false;
         return setBool(wanted, v, k);
     }},
};

const Field* findField(std::string_view key) {
    // Both sides are lowercased, so "MaxResults" and "maxresults" reach the same field.
    std::string lower = text::toLower(key);
    for (const Field& f : kFields)
        if (text::toLower(f.key) == lower) return &f;
    return nullptr;
}

}  // namespace

Expected<SearchRequest> decodeRequest(const Json& value, int argIndex) {
    SearchRequest req;
    // A null argument is a request with every field at its default, not an error.
    if (value.is_null()) return req;
    if (!value.is_object())
        return parseFailure(argIndex, "cannot unmarshal " + std::string(typeName(value)) +
                                          " into a value of type SearchRequest");
    // In document order, so that of two spellings of one key the later wins.
    for (const auto& [key, v] : value.items()) {
        const Field* f = findField(key);
        if (!f) continue;
        // f->key is passed rather than `key`, so an error shows the table's spelling whatever the
        // page wrote. Fields set before the failure are lost with `req`.
        if (auto st = f->set(req, v, f->key); !st) return parseFailure(argIndex, st.error().text());
    }
    return req;
}

Expected<std::string> decodeText(const Json& value, int argIndex) {
    // Null counts as empty text, matching how setText leaves a default in place; a number or
    // boolean is refused, not converted.
    if (value.is_null()) return std::string();
    if (!value.is_string())
        return parseFailure(argIndex, "cannot unmarshal " + std::string(typeName(value)) +
                                          " into a value of type string");
    return value.get<std::string>();
}

}  // namespace dh
