#include "search/dir_stack.h"

#include <utility>

#include "platform/platform.h"

namespace dh::walk {

std::shared_ptr<const DirPath> DirPath::root(std::string path) {
    return std::make_shared<const DirPath>(nullptr, std::move(path));
}

std::shared_ptr<const DirPath> DirPath::child(std::shared_ptr<const DirPath> parent, std::string_view name) {
    return std::make_shared<const DirPath>(std::move(parent), std::string(name));
}

namespace {

// Set while a DirPath's destructor lets go of its chain of parents on this
// thread; a parent destroyed meanwhile leaves its own parent in `deferred`
// instead of letting go of it, so no destructor runs inside another.
thread_local bool releasing = false;
thread_local std::shared_ptr<const DirPath> deferred;

}  // namespace

DirPath::~DirPath() {
    if (releasing) {
        deferred = std::move(parent_);
        return;
    }
    releasing = true;
    std::shared_ptr<const DirPath> p = std::move(parent_);
    while (p) {
        p.reset();  // when this was the last owner, `deferred` now holds the next one up
        p = std::move(deferred);
    }
    releasing = false;
}

void DirPath::build(std::string& out, std::vector<const DirPath*>& chain) const {
    chain.clear();
    for (const DirPath* d = this; d; d = d->parent_.get()) chain.push_back(d);
    out.assign(chain.back()->name_);
    for (size_t i = chain.size() - 1; i-- > 0;) {
        if (out.empty() || !platform::isSeparator(out.back())) out.push_back(platform::separator());
        out.append(chain[i]->name_);
    }
}

DirStack::DirStack(DirTask root) {
    tasks_.push_back(std::move(root));
    pending_ = 1;
}

bool DirStack::push(DirTask task) {
    bool noneIdle;
    {
        std::lock_guard lock(mu_);
        tasks_.push_back(std::move(task));
        ++pending_;
        noneIdle = idle_ == 0;
    }
    if (!noneIdle) cv_.notify_one();
    return noneIdle;
}

bool DirStack::pop(DirTask& out) {
    std::unique_lock lock(mu_);
    ++idle_;
    while (tasks_.empty() && pending_ > 0) cv_.wait(lock);
    --idle_;
    if (tasks_.empty()) return false;
    out = std::move(tasks_.back());
    tasks_.pop_back();
    return true;
}

void DirStack::finish() {
    std::lock_guard lock(mu_);
    if (--pending_ == 0) cv_.notify_all();
}

}  // namespace dh::walk
