#include "search/dir_stack.h"

#include <cstring>
#include <utility>

#include "platform/platform.h"

namespace dh::walk {

std::shared_ptr<const DirPath> DirPath::root(std::string path) {
    return std::make_shared<const DirPath>(Token{}, nullptr, std::move(path), 0, true);
}

std::shared_ptr<const DirPath> DirPath::child(const std::shared_ptr<const DirPath>& parent, std::string_view name) {
    const std::string& base = parent->text_;
    if (!parent->parent_ && base.size() + 1 + name.size() <= kWhole) {
        std::string whole;
        whole.reserve(base.size() + 1 + name.size());
        whole.append(base);
        // Only a root such as "/" or "C:\" ends with a separator.
        if (whole.empty() || !platform::isSeparator(whole.back())) whole.push_back(platform::separator());
        const size_t nameAt = whole.size();
        whole.append(name);
        return std::make_shared<const DirPath>(Token{}, nullptr, std::move(whole), nameAt, false);
    }
    return std::make_shared<const DirPath>(Token{}, parent, std::string(name), 0, false);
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
    if (!parent_) {
        out.assign(text_);
        return;
    }
    // Up to the nearest ancestor kept whole, then down again one separator
    // and one name at a time.
    chain.clear();
    size_t size = 0;
    const DirPath* d = this;
    for (; d->parent_; d = d->parent_.get()) {
        chain.push_back(d);
        size += 1 + d->text_.size();
    }
    const std::string& base = d->text_;
    const bool baseEnds = !base.empty() && platform::isSeparator(base.back());
    out.resize(base.size() + size - (baseEnds ? 1 : 0));
    char* at = out.data();
    std::memcpy(at, base.data(), base.size());
    at += base.size();
    const char sep = platform::separator();
    for (size_t i = chain.size(); i-- > 0;) {
        if (i + 1 != chain.size() || !baseEnds) *at++ = sep;
        const std::string& name = chain[i]->text_;
        std::memcpy(at, name.data(), name.size());
        at += name.size();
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

void DirStack::forEachParent(const std::function<void(OpenDir&)>& visit) {
    std::lock_guard lock(mu_);
    for (DirTask& t : tasks_)
        if (t.parent) visit(*t.parent);
}

void DirStack::finish() {
    std::lock_guard lock(mu_);
    if (--pending_ == 0) cv_.notify_all();
}

}  // namespace dh::walk
