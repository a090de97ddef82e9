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
inline constexpr CodeNumber kUtf8Code = 1208;  // UTF-8: no table, characters by their meaning

// The built-in 77-byte table of 1, 4, 6, 7, 8, 850, 852, 1250 or 1251; empty
// for every other number.
std::string_view TableFor(CodeNumber code);

// The code numbers that have a built-in table: 1, 4, 6, 7, 8, 850, 852, 1250,
// 1251.
std::span<const CodeNumber> BuiltInCodes();

// The code's name as the syntax screen lists it ("ALTERNATE RUSSIAN", ...;
// "FILENAME" for 0, "UTF-8" for 1208, "CP1251" for 1251); empty for a number
// that names no code.
std::string_view LabelFor(CodeNumber code);

// Sources: 0, 1208 and the built-in codes; destinations: these and 437.
bool IsValidSource(CodeNumber code);
bool IsValidDestination(CodeNumber code);

}  // namespace kaldo
