#include "search/dir_stack.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/thread_scratch.h"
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
// thread; a parent destroyed meanwhile leaves its own parent in `deferredPath()`
// instead of letting go of it, so no destructor runs inside another.
thread_local bool releasing = false;
struct DeferredPath {};
std::shared_ptr<const DirPath>& deferredPath() {
    return threadScratch<std::shared_ptr<const DirPath>, DeferredPath>();
}

}  // namespace

DirPath::~DirPath() {
    if (releasing) {
        deferredPath() = std::move(parent_);
        return;
    }
    releasing = true;
    std::shared_ptr<const DirPath> p = std::move(parent_);
    while (p) {
        p.reset();  // when this was the last owner, `deferredPath()` now holds the next one up
        p = std::move(deferredPath());
    }
    releasing = false;
}

namespace {

thread_local bool releasingLineage = false;
std::shared_ptr<const Lineage>& deferredLineage() { return threadScratch<std::shared_ptr<const Lineage>>(); }

}  // namespace

Lineage::~Lineage() {
    if (releasingLineage) {
        deferredLineage() = std::move(parent_);
        return;
    }
    releasingLineage = true;
    std::shared_ptr<const Lineage> p = std::move(parent_);
    while (p) {
        p.reset();
        p = std::move(deferredLineage());
    }
    releasingLineage = false;
}

bool Lineage::contains(std::string_view key) const {
    for (const Lineage* l = this; l; l = l->parent_.get())
        if (l->key_ == key) return true;
    return false;
}

const std::string& DirPathText::build(const std::shared_ptr<const DirPath>& dir) {
    // Up to the first ancestor in the last chain (alive, since last_ holds
    // it, so the same address is the same directory), or to the top.
    climb_.clear();
    size_t shared = nodes_.size();
    for (const DirPath* d = dir.get(); d; d = d->parent_.get()) {
        if (d->depth_ < nodes_.size() && nodes_[d->depth_] == d) {
            shared = d->depth_;
            break;
        }
        climb_.push_back(d);
    }
    if (shared == nodes_.size()) {
        nodes_.clear();
        ends_.clear();
        text_.clear();
    } else {
        nodes_.resize(shared + 1);
        ends_.resize(shared + 1);
        text_.resize(ends_.back());
    }
    for (size_t i = climb_.size(); i-- > 0;) append(*climb_[i]);
    last_ = dir;
    return text_;
}

void DirPathText::append(const DirPath& d) {
    if (!d.parent_) {
        text_.assign(d.text_);
    } else {
        // Only a root such as "/" or "C:\" ends with a separator.
        if (text_.empty() || !platform::isSeparator(text_.back())) text_.push_back(platform::separator());
        text_.append(d.text_);
    }
    nodes_.push_back(&d);
    ends_.push_back(text_.size());
}

DirStack::DirStack(DirTask root) {
    tasks_.push_back(std::move(root));
    pending_ = 1;
}

bool DirStack::push(DirTask task) { return pushAll(std::span<DirTask>(&task, 1)); }

bool DirStack::pushAll(std::span<DirTask> tasks) {
    if (tasks.empty()) return false;
    bool noneIdle;
    {
        std::lock_guard lock(mu_);
        // Room first: nothing is moved unless all of it is.
        if (tasks_.capacity() < tasks_.size() + tasks.size())
            tasks_.reserve(std::max(tasks_.size() + tasks.size(), 2 * tasks_.capacity()));
        for (DirTask& t : tasks) tasks_.push_back(std::move(t));
        pending_ += static_cast<int64_t>(tasks.size());
        pushes_.fetch_add(1, std::memory_order_release);
        noneIdle = idle_ == 0;
    }
    if (!noneIdle) {
        if (tasks.size() == 1)
            cv_.notify_one();
        else
            cv_.notify_all();
    }
    return noneIdle;
}

bool DirStack::pop(DirTask& out, const std::function<void()>& beforeWait, bool finished) {
    std::unique_lock lock(mu_);
    if (finished && --pending_ == 0) cv_.notify_all();
    ++idle_;
    const auto mustWait = [this] { return tasks_.empty() && pending_ > 0 && !closed_; };
    while (mustWait()) {
        if (beforeWait) {
            lock.unlock();
            beforeWait();
            lock.lock();
            if (!mustWait()) break;
        }
        cv_.wait(lock);
    }
    --idle_;
    if (tasks_.empty() || closed_) return false;
    out = std::move(tasks_.back());
    tasks_.pop_back();
    return true;
}

void DirStack::forEachHeld(const std::function<void(OpenDir&)>& visit) {
    std::lock_guard lock(mu_);
    for (DirTask& t : tasks_) {
        if (t.opened) visit(*t.opened);
        if (t.parent) visit(*t.parent);
    }
}

void DirStack::close() {
    {
        std::lock_guard lock(mu_);
        closed_ = true;
    }
    cv_.notify_all();
}

void DirStack::finish() {
    std::lock_guard lock(mu_);
    if (--pending_ == 0) cv_.notify_all();
}

}  // namespace dh::walk
