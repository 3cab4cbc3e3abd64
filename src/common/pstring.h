// Bounded texts of code-page-437 bytes, held without the heap.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace kestrel {

// A text of at most N bytes (N <= 255, the length fits in one byte as on the
// original record layout). Every operation that would make the text longer
// than N keeps its first N bytes and drops the rest.
template <std::size_t N> struct PString {
    static_assert(N >= 1 && N <= 255, "PString capacity is 1..255");

    // Bytes of chars from len on are leftovers: clear, truncate and erase only lower the length
    // for them. Nothing may read past len or count on a terminating zero.
    std::uint8_t len = 0;
    std::array<char, N> chars{};

    constexpr PString() = default;
    // Not explicit, so a view or literal converts by itself and is silently cut to N bytes.
    constexpr PString(std::string_view text) { assign(text); }
    // The pointer must not be null. The text ends at its first zero byte; one that contains zero
    // bytes has to come in as a view.
    constexpr PString(const char* text) { assign(std::string_view(text)); }
    template <std::size_t M> constexpr PString(const PString<M>& other) { assign(other.view()); }

    static constexpr std::size_t capacity() { return N; }
    constexpr std::size_t size() const { return len; }
    constexpr bool empty() const { return len == 0; }
    constexpr std::string_view view() const { return std::string_view(chars.data(), len); }
    std::string str() const { return std::string(view()); }
    constexpr const char* data() const { return chars.data(); }

    // The index is not checked. The byte comes back unsigned, so codes from 128 up stay positive
    // where char is signed.
    constexpr std::uint8_t operator[](std::size_t i) const {
        return static_cast<std::uint8_t>(chars[i]);
    }
    // Leaves len alone, so writing at or past it does not lengthen the text.
    constexpr void set(std::size_t i, std::uint8_t c) { chars[i] = static_cast<char>(c); }

    constexpr void clear() { len = 0; }
    constexpr void assign(std::string_view text) {
        len = static_cast<std::uint8_t>(std::min(text.size(), N));
        for (std::size_t i = 0; i < len; ++i)
            chars[i] = text[i];
    }
    constexpr PString& append(std::string_view text) {
        // With N = 8, len = 6 and five bytes to add, room is 2 and the last three bytes are
        // dropped.
        std::size_t room = N - len;
        std::size_t n = std::min(room, text.size());
        for (std::size_t i = 0; i < n; ++i)
            chars[len + i] = text[i];
        len = static_cast<std::uint8_t>(len + n);
        return *this;
    }
    constexpr PString& append(char c) {
        if (len < N) chars[len++] = c;
        return *this;
    }
    template <std::size_t M> constexpr PString& append(const PString<M>& other) {
        return append(other.view());
    }
    constexpr PString& operator+=(std::string_view text) { return append(text); }
    constexpr PString& operator+=(char c) { return append(c); }
    template <std::size_t M> constexpr PString& operator+=(const PString<M>& o) {
        return append(o.view());
    }

    // Keeps the first n bytes (n larger than the length changes nothing).
    constexpr void truncate(std::size_t n) {
        if (n < len) len = static_cast<std::uint8_t>(n);
    }
    // Removes count bytes from position pos (0-based); out-of-range parts are ignored.
    constexpr void erase(std::size_t pos, std::size_t count) {
        // Returning here also keeps len - pos below from wrapping.
        if (pos >= len) return;
        count = std::min(count, len - pos);
        // Closes the gap front to back, so each byte is read before it is overwritten: erase(1, 2)
        // on "ABCDE" moves D and E down and leaves "ADE".
        for (std::size_t i = pos; i + count < len; ++i)
            chars[i] = chars[i + count];
        len = static_cast<std::uint8_t>(len - count);
    }
    // A start past the end gives an empty text, where string_view::substr would throw. The default
    // count reaches the end of any text, since no capacity exceeds 255.
    constexpr PString substr(std::size_t pos, std::size_t count = 255) const {
        PString out;
        if (pos < len) out.assign(view().substr(pos, count));
        return out;
    }
    // Searches the used bytes only, so a leftover never matches.
    constexpr std::size_t find(char c, std::size_t from = 0) const {
        auto p = view().find(c, from);
        return p == std::string_view::npos ? npos : p;
    }
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    // Capacity and leftover bytes play no part: texts are equal when their used bytes are.
    template <std::size_t M> constexpr bool operator==(const PString<M>& o) const {
        return view() == o.view();
    }
    constexpr bool operator==(std::string_view o) const { return view() == o; }
    constexpr bool operator==(const char* o) const { return view() == std::string_view(o); }
};

// The result has capacity 255 whatever N and M are: two texts of 200 bytes give the first whole
// and 55 bytes of the second.
template <std::size_t N, std::size_t M>
constexpr PString<255> operator+(const PString<N>& a, const PString<M>& b) {
    PString<255> out(a.view());
    out.append(b.view());
    return out;
}
template <std::size_t N> constexpr PString<255> operator+(const PString<N>& a, std::string_view b) {
    PString<255> out(a.view());
    out.append(b);
    return out;
}
template <std::size_t N> constexpr PString<255> operator+(std::string_view a, const PString<N>& b) {
    PString<255> out(a);
    out.append(b.view());
    return out;
}

using Text = PString<255>;

} // namespace kestrel
