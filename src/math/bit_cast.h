#pragma once
// Reinterpreting an object's bits. std::bit_cast where the standard library
// has it; libc++ 13 (Emscripten 3.1) lacks it, but its compiler has the builtin
// that std::bit_cast is made of.
#include <bit>
#include <type_traits>

namespace zorvik {

template <class To, class From>
    requires(sizeof(To) == sizeof(From) && std::is_trivially_copyable_v<To> && std::is_trivially_copyable_v<From>)
constexpr To bitCast(const From& from) noexcept {
#if defined(__cpp_lib_bit_cast)
    return std::bit_cast<To>(from);
#else
    return __builtin_bit_cast(To, from);
#endif
}

}  // namespace zorvik
