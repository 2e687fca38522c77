// Objects of the framework: a nullable, reference-counted handle whose use
// while nil throws NilObjectException.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace rb {

// Raised by every use of a nil object. No code of the application catches it;
// the framework reports it at the event handler or thread run it leaves.
class NilObjectException : public std::runtime_error {
public:
    NilObjectException() : std::runtime_error("NilObjectException") {}
    explicit NilObjectException(const std::string& what)
        : std::runtime_error("NilObjectException: " + what) {}
};

// Base of every framework object.
class Object : public std::enable_shared_from_this<Object> {
public:
    virtual ~Object() = default;
};

template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    explicit Ref(std::shared_ptr<T> p) : p_(std::move(p)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& other) : p_(other.shared()) {}

    // Access that throws NilObjectException when the handle is nil.
    T* operator->() const { return &deref(); }
    T& operator*() const { return deref(); }
    T& deref() const {
        if (!p_) throw NilObjectException();
        return *p_;
    }

    T* get() const { return p_.get(); }
    const std::shared_ptr<T>& shared() const { return p_; }
    bool IsNil() const { return !p_; }
    explicit operator bool() const { return static_cast<bool>(p_); }
    void reset() { p_.reset(); }
    long use_count() const { return p_.use_count(); }

    template <class U>
    friend bool operator==(const Ref& a, const Ref<U>& b) { return a.get() == b.get(); }
    friend bool operator==(const Ref& a, std::nullptr_t) { return !a.p_; }

private:
    std::shared_ptr<T> p_;
};

// A new object of class T.
template <class T, class... Args>
Ref<T> New(Args&&... args) {
    return Ref<T>(std::make_shared<T>(std::forward<Args>(args)...));
}

// A handle to an object that already lives in a Ref (nil when it does not).
template <class T>
Ref<T> RefTo(T* obj) {
    if (!obj) return Ref<T>();
    auto sp = obj->weak_from_this().lock();
    if (!sp) return Ref<T>();
    return Ref<T>(std::shared_ptr<T>(sp, obj));
}

// Checked down-cast; nil when the object is not a T.
template <class T, class U>
Ref<T> Cast(const Ref<U>& r) {
    return Ref<T>(std::dynamic_pointer_cast<T>(r.shared()));
}

// Throws NilObjectException when p is null; returns p otherwise.
template <class P>
P& Check(P& p) {
    if (!p) throw NilObjectException();
    return p;
}

}  // namespace rb
