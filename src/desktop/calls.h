// The page's calls: one message {"op": name, "args": [...]} in, the JSON
// text of the result out (null for operations without one), or a failure
// whose text reaches the page unchanged.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "desktop/service.h"

namespace dh {

Expected<std::string> handleCall(SearchService& service, std::string_view message);

// Only http and https addresses leave the application, in the default browser.
Status openExternalURL(std::string_view url);

}  // namespace dh
