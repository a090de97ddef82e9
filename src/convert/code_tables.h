// The code tables: for each character code, the byte of each of 77 fixed
// characters (sentinel, 31 capitals, 31 small letters, Ы, two "#", 11 box bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kaldo {

using CodeNumber = std::int16_t;

inline constexpr std::size_t kTableLength = 77;
inline constexpr CodeNumber kTableFileCode = 0;
inline constexpr CodeNumber kLatinCode = 437;
inline constexpr CodeNumber kLatinBaseCode = 850;

// The built-in 77-byte table of 1, 4, 6, 7, 8, 850, 852 or 1250; empty for
// every other number.
std::string_view TableFor(CodeNumber code);

// The code numbers that have a built-in table: 1, 4, 6, 7, 8, 850, 852, 1250.
std::span<const CodeNumber> BuiltInCodes();

bool IsValidSource(CodeNumber code);
bool IsValidDestination(CodeNumber code);

}  // namespace kaldo
