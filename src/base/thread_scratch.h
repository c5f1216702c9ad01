// Objects a thread keeps for itself between calls (working buffers, tables),
// released when the thread's function returns.
//
// Thread-local variables here hold only trivially destructible values, such
// as the pointer to such an object. Where thread-local storage is emulated
// (MinGW-w64's GCC keeps it in blocks that a pthread key frees at thread
// exit), the storage of a thread-local object is freed before its destructor
// runs: both are key destructors, run in the order the keys were made, and
// the storage's key is made first. That destructor then reads freed memory,
// which the heap may have handed out again meanwhile, and frees what it finds
// there. Releasing the objects from the thread's own function, before it
// returns, leaves nothing to run at exit.
#pragma once

namespace dh {

// Runs `release(slot)` when the current thread leaves the ThreadScratchScope
// around its function. False, and nothing registered, when the thread's room
// for them (a few dozen) is taken.
bool atThreadEnd(void (*release)(void*), void* slot);

// Runs the releases registered on this thread, newest first, and forgets them.
void releaseThreadScratch();

// Around a thread's function: its scratch objects go when it returns or
// unwinds. Every thread the program starts has one (startThread puts it in).
struct ThreadScratchScope {
    ThreadScratchScope() = default;
    ThreadScratchScope(const ThreadScratchScope&) = delete;
    ThreadScratchScope& operator=(const ThreadScratchScope&) = delete;
    ~ThreadScratchScope() { releaseThreadScratch(); }
};

// The calling thread's own T, made on first use. `Tag` tells apart two
// scratch objects of one type. On a thread without a scope (the main thread)
// it lives until the process ends.
template <class T, class Tag = T>
T& threadScratch() {
    thread_local T* object = nullptr;
    if (!object) {
        object = new T();
        atThreadEnd(
            [](void* slot) {
                T** p = static_cast<T**>(slot);
                delete *p;
                *p = nullptr;
            },
            &object);
    }
    return *object;
}

}  // namespace dh
