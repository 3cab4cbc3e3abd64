// What the Linux side's calls that can fail give back: a value, or the error
// with the errno the system left and a text for standard error that names
// what was being done and to what ("/srv/door/.kestrel: Permission denied").
// The errno travels with the text, so a caller that tells failures apart
// (EACCES gets advice, ENOENT is normal) never reads a global errno that a
// later call may have changed.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace kestrel::host::linuxhost {

struct SysError {
    int code = 0;     // errno; 0 for a refusal that is no system error
    std::string text; // whole, for standard error

    // `what` (a path, or "cannot write PATH") followed by the system's words
    // for `code`.
    static SysError of(const std::string& what, int code);
    // A refusal with its own words (a folder that is a symbolic link), which
    // still carries the errno a caller would test for it.
    static SysError because(std::string text, int code = 0) {
        return SysError{code, std::move(text)};
    }
};

// `E` is SysError, or one made from it that also says which of a few
// failures it is, for a caller that acts on them differently.
template <class T, class E = SysError> class [[nodiscard]] SysResult {
public:
    SysResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    SysResult(E error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }

    const E& error() const { return std::get<1>(v_); }

private:
    std::variant<T, E> v_;
};

// Success with nothing to give, or the error.
template <class E> class [[nodiscard]] SysResult<void, E> {
public:
    SysResult() = default;
    SysResult(E error) : error_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const E& error() const { return error_; }

private:
    E error_;
    bool failed_ = false;
};

using SysStatus = SysResult<void>;

} // namespace kestrel::host::linuxhost
