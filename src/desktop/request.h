// Decoding the JSON arguments of the page's calls with the lenient rules:
// keys matched without regard to case, unknown keys ignored, missing keys
// and null values leave their field empty. A value of the wrong type, or a
// number that does not fit its integer field, fails with
// "could not parse argument #N: " and a description of the fault.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "base/error.h"
#include "desktop/service.h"

namespace dh {

using Json = nlohmann::ordered_json;

Expected<SearchRequest> decodeRequest(const Json& value, int argIndex = 0);
Expected<std::string> decodeText(const Json& value, int argIndex);

}  // namespace dh
