// Failures as values: an Error carries its full text and, when it wraps
// another failure, that cause. Operations return std::expected<T, Error>.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <utility>

namespace dh {

enum class ErrorKind {
    Generic,
    HelpRequested,  // -h / --help: not a real failure, the caller prints the manual
    BadPattern,     // malformed name pattern
    NoHandles,      // the process may open no more files for now
    Link,           // a link stood where a directory was to be opened without following links
    OutOfMemory,    // an allocation failed
    Unsupported,    // this build or system has no such facility
};

class Error {
public:
    Error() = default;
    explicit Error(std::string text, ErrorKind kind = ErrorKind::Generic)
        : text_(std::move(text)), kind_(kind) {}

    // A failure whose text is `text` and whose cause is `cause` (the "%w" form).
    static Error wrap(std::string text, Error cause) {
        Error e(std::move(text), cause.kind_);
        e.cause_ = std::make_shared<const Error>(std::move(cause));
        return e;
    }

    const std::string& text() const { return text_; }
    ErrorKind kind() const { return kind_; }
    const Error* cause() const { return cause_.get(); }

    // True when this failure or any failure it wraps is of `kind`.
    bool is(ErrorKind kind) const {
        for (const Error* e = this; e; e = e->cause())
            if (e->kind_ == kind) return true;
        return false;
    }

private:
    std::string text_;
    ErrorKind kind_ = ErrorKind::Generic;
    std::shared_ptr<const Error> cause_;
};

template <class T>
using Expected = std::expected<T, Error>;

// For operations that return nothing but may fail.
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string text, ErrorKind kind = ErrorKind::Generic) {
    return std::unexpected<Error>(Error(std::move(text), kind));
}

inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }

}  // namespace dh
