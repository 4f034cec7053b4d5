#pragma once

// Counts the calls of the C library's tzset() and mktime(), on their way to the library's own,
// for the thread that asks. With TZ unset each of them looks at the system's zone file; Qt calls
// them to turn times into local time. Include this in one source file of a test binary only: it
// defines the two functions of the binary.

#include <ctime>

#include <dlfcn.h>

namespace zonecalls {

inline thread_local int* tCounter = nullptr;

template <typename Function> Function Next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

inline void Count() {
    if (tCounter != nullptr) {
        ++*tCounter;
    }
}

// The calls made on this thread while `action` runs.
template <typename Action> int During(Action&& action) {
    int calls = 0;
    int* const outer = tCounter;
    tCounter = &calls;
    action();
    tCounter = outer;
    return calls;
}

} // namespace zonecalls

extern "C" void tzset() noexcept {
    static const auto next = zonecalls::Next<void (*)()>("tzset");
    zonecalls::Count();
    next();
}

extern "C" std::time_t mktime(std::tm* time) noexcept {
    static const auto next = zonecalls::Next<std::time_t (*)(std::tm*)>("mktime");
    zonecalls::Count();
    return next(time);
}
