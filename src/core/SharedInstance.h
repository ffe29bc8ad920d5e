#pragma once

#include <atomic>
#include <memory>
#include <mutex>

template <class T>
class ScopedShared;
template <class T>
class RootShared;

namespace shared_instance {
// Frees `object` with `destroy`, after `forget` cleared the pointer to it, when the application
// object starts its teardown (at exit when there is none), newest first.
void adopt(void* object, void (*destroy)(void*), void (*forget)());
}  // namespace shared_instance

// The one process-wide T behind T::shared(). In order of precedence:
//  - installed: a stand-in a test put in with ScopedShared;
//  - made on first use, owned by the composition root's RootShared<T> member, so it goes with
//    the root, in the reverse of the root's declaration order;
//  - made on first use with no root (tests and tools): owned by the process and freed as the
//    application object starts its teardown, so no QObject outlives it.
// Each pointer here is cleared before its object goes, so none dangles.
template <class T>
class SharedInstance {
public:
    template <class Make>
    static T& instance(Make&& make)
    {
        if (T* p = current())
            return *p;
        std::lock_guard lock(s_mutex);
        if (T* p = s_made.load(std::memory_order_acquire))
            return *p;
        std::unique_ptr<T> made(make());
        T* p = made.get();
        if (s_owner) {
            s_owner->m_owned = std::move(made);
        } else {
            shared_instance::adopt(
                made.release(), [](void* o) { delete static_cast<T*>(o); },
                [] { s_made.store(nullptr, std::memory_order_release); });
        }
        s_made.store(p, std::memory_order_release);
        return *p;
    }

    // What instance() would return, without making it.
    static T* current()
    {
        if (T* p = s_installed.load(std::memory_order_acquire))
            return p;
        return s_made.load(std::memory_order_acquire);
    }

private:
    friend class ScopedShared<T>;
    friend class RootShared<T>;

    static inline std::atomic<T*> s_installed{nullptr};
    static inline std::atomic<T*> s_made{nullptr};
    // Guards making and s_owner.
    static inline std::mutex s_mutex;
    static inline RootShared<T>* s_owner = nullptr;
};

// Puts `instance` behind T::shared() for the guard's lifetime, then puts back what was there;
// nullptr takes a stand-in out for the scope.
template <class T>
class ScopedShared {
public:
    explicit ScopedShared(T& instance) : ScopedShared(&instance) {}
    explicit ScopedShared(T* instance)
        : m_previous(SharedInstance<T>::s_installed.exchange(instance, std::memory_order_acq_rel))
    {}
    ~ScopedShared() { SharedInstance<T>::s_installed.store(m_previous, std::memory_order_release); }
    ScopedShared(const ScopedShared&) = delete;
    ScopedShared& operator=(const ScopedShared&) = delete;

private:
    T* m_previous;
};

// A member of the composition root: the T that T::shared() makes while the root lives is the
// root's, and goes with it. One made before the root (by a test) stays the process's.
template <class T>
class RootShared {
public:
    RootShared()
    {
        std::lock_guard lock(SharedInstance<T>::s_mutex);
        if (!SharedInstance<T>::s_owner)
            SharedInstance<T>::s_owner = this;
    }
    ~RootShared()
    {
        {
            std::lock_guard lock(SharedInstance<T>::s_mutex);
            if (SharedInstance<T>::s_owner == this)
                SharedInstance<T>::s_owner = nullptr;
            if (m_owned)
                SharedInstance<T>::s_made.store(nullptr, std::memory_order_release);
        }
        // Outside the lock: its destructor may reach other services.
        m_owned.reset();
    }
    RootShared(const RootShared&) = delete;
    RootShared& operator=(const RootShared&) = delete;

    // Made yet.
    bool isMade() const { return bool(m_owned); }

private:
    friend class SharedInstance<T>;
    std::unique_ptr<T> m_owned;
};

// RootShared members for several types: the first outlives the rest, so list each type after
// the ones it uses.
template <class... Ts>
struct RootShares {};
template <class T, class... Rest>
struct RootShares<T, Rest...> {
    RootShared<T> first;
    RootShares<Rest...> rest;
};
