/*
 * Holds two process-wide shared pointers behind one mutex, so storing and reading them from
 * different threads cannot race.
 */
#include "desktop/appref.h"

#include <mutex>

namespace dh {

namespace {

struct Registry {
    std::mutex mu;
    std::shared_ptr<shell::EventEmitter> emitter;
    std::shared_ptr<shell::DialogService> dialogs;
};

// Never destroyed: search tasks may still read it while the process exits.
Registry& registry() {
    // Initialised once, even if several threads make the first call together.
    static Registry* r = new Registry;
    return *r;
}

}  // namespace

void setShellEmitter(std::shared_ptr<shell::EventEmitter> emitter) {
    Registry& r = registry();
    std::lock_guard lock(r.mu);
    r.emitter = std::move(emitter);
}

std::shared_ptr<shell::EventEmitter> shellEmitter() {
    Registry& r = registry();
    std::lock_guard lock(r.mu);
    // The copy is made under the lock; the caller then uses its own share, which outlives a later
    // replacement.
    return r.emitter;
}

void setShellDialogs(std::shared_ptr<shell::DialogService> dialogs) {
    Registry& r = registry();
    std::lock_guard lock(r.mu);
    r.dialogs = std::move(dialogs);
}

std::shared_ptr<shell::DialogService> shellDialogs() {
    Registry& r = registry();
    std::lock_guard lock(r.mu);
    return r.dialogs;
}

}  // namespace dh
