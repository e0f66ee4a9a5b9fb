// A shared library opened when a feature is first used rather than at start,
// each function looked up by the name its header declares.
#pragma once

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace torvi::platform {

class Library {
public:
    // Opened at the first call from any thread; stays open for the process.
    explicit Library(const char* soname) : soname_(soname) {}
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    bool open() {
        std::call_once(once_, [this] {
            handle_ = ::dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
            if (!handle_) {
                const char* e = ::dlerror();
                error_ = e ? e : soname_;
            }
        });
        return handle_ != nullptr;
    }
    // Why the library is missing.
    const std::string& error() const { return error_; }

    // `decltype(&f)` of the declared function, or null.
    template <class F>
    F symbol(const char* name) const {
        return handle_ ? reinterpret_cast<F>(::dlsym(handle_, name)) : nullptr;
    }

private:
    const char* soname_;
    std::once_flag once_;
    void* handle_ = nullptr;
    std::string error_;
};

// Looks up `fn` in `lib` as a pointer of its declared type.
#define TORVI_LIBRARY_FN(lib, fn) (lib).symbol<decltype(&::fn)>(#fn)

}  // namespace torvi::platform
