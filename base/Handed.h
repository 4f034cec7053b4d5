#pragma once

#include <utility>

namespace base {

// A value that a move hands over, leaving the source at its empty value, as a unique_ptr does: a
// class made of such members (and of owning types) moves right with its defaulted moves, and its
// moved-from objects say they hold nothing.
template <class T> class Handed {
public:
    Handed() = default;
    Handed(T value) : m_value(std::move(value)) {}
    Handed(Handed&& other) noexcept : m_value(std::exchange(other.m_value, T{})) {}
    Handed& operator=(Handed&& other) noexcept {
        m_value = std::exchange(other.m_value, T{});
        return *this;
    }
    Handed& operator=(T value) {
        m_value = std::move(value);
        return *this;
    }
    operator const T&() const { return m_value; }
    const T& Get() const { return m_value; }

private:
    T m_value{};
};

} // namespace base
