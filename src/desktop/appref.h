// The registry through which the back end reaches the shell's event emitter
// and dialog service. Desktop start-up stores both once, before the window
// opens; readers may be on any thread.
#pragma once

#include <memory>

#include "platform/shell.h"

namespace dh {

void setShellEmitter(std::shared_ptr<shell::EventEmitter> emitter);
std::shared_ptr<shell::EventEmitter> shellEmitter();  // none until stored

void setShellDialogs(std::shared_ptr<shell::DialogService> dialogs);
std::shared_ptr<shell::DialogService> shellDialogs();  // none until stored

}  // namespace dh
