#pragma once
// A value behind a mutex that, like a poisoned lock, refuses further use once
// an exception has unwound through a held lock (the value may be half-changed).
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/error.hpp"

namespace marlinde {

template <class T>
class Guarded {
public:
    class Lock {
    public:
        Lock(Lock&& other) noexcept
                : owner_(std::exchange(other.owner_, nullptr)),
                  lock_(std::move(other.lock_)),
                  exceptions_(other.exceptions_) {}
        Lock& operator=(Lock&&) = delete;
        ~Lock() {
            if (owner_ && std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
        }
        T& operator*() const { return owner_->value_; }
        T* operator->() const { return &owner_->value_; }

    private:
        friend class Guarded;
        explicit Lock(Guarded& owner) : owner_(&owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}
        Lock(Guarded& owner, std::unique_lock<std::mutex> held)
                : owner_(&owner), lock_(std::move(held)), exceptions_(std::uncaught_exceptions()) {}
        Guarded* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_;
    };

    template <class... Args>
    explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}

    // Fails with `poisoned_message` when an earlier holder unwound abnormally.
    Result<Lock> lock(std::string_view poisoned_message) {
        Lock guard(*this);
        if (poisoned_) return Error(std::string(poisoned_message));
        return guard;
    }

    // The lock when no one holds it and it is not poisoned, without waiting.
    std::optional<Lock> try_lock() {
        std::unique_lock<std::mutex> held(mutex_, std::try_to_lock);
        if (!held.owns_lock() || poisoned_) return std::nullopt;
        return Lock(*this, std::move(held));
    }

    bool poisoned() const { return poisoned_; }

private:
    std::mutex mutex_;
    T value_;
    bool poisoned_ = false;
};

}  // namespace marlinde
