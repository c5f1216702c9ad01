// The identity record: one JSON line describing the tool for launchers.
#pragma once

#include "base/error.h"
#include "platform/platform.h"

namespace dh {

Status identify(platform::Stream out);

}  // namespace dh
