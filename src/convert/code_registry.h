// Every code the program knows, one row each: its number, label and names,
// how its text is read, the code page it is built on, its table and whether
// its letters have case. Everything else about a code (the valid numbers,
// the code names, the guess, the kind of a conversion, --help) is read from
// here. A new 8-bit code is a new row; where it names a new base page, run
// tools/make_code_pages.py.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "base/inline_text.h"

namespace kaldo {

using CodeNumber = std::int16_t;

// A code table: the byte of each of 77 fixed characters, by position
// counted from 0: the sentinel "?", 31 capitals, the 31 small letters, Ы,
// "#", "#" or the No sign, 11 box pieces.
inline constexpr std::size_t kTableLength = 77;
using CodeTable = std::array<char, kTableLength>;

inline constexpr std::size_t kLetterCount = 31;  // of either case
inline constexpr std::size_t kFirstCapitalPosition = 1;
inline constexpr std::size_t kFirstSmallPosition = kFirstCapitalPosition + kLetterCount;
inline constexpr std::size_t kYeryPosition = kFirstSmallPosition + kLetterCount;  // Ы
inline constexpr std::size_t kNumberSignPosition = kYeryPosition + 2;  // "#" or the No sign
inline constexpr std::size_t kFirstBoxPosition = kNumberSignPosition + 1;
static_assert(kFirstBoxPosition + 11 == kTableLength);

// How the text of a code is read and written.
enum class CodeForm : std::uint8_t {
  kBuiltIn,    // one byte a character, by the row's table
  kTableFile,  // one byte a character, by a table read from a file: code 0
  kUtf8,       // UTF-8, each character by its meaning
  kUtf16,      // UTF-16, each character by its meaning: read as UTF-8, written little-endian after a byte order mark
  kLatin,      // the Latin phonetic spelling of code 850: destination only
};

struct CodeRow {
  CodeNumber number = 0;
  CodeForm form = CodeForm::kBuiltIn;
  InlineText<28> label = {};                 // as the syntax screen and --guess show it
  std::array<InlineText<12>, 2> names = {};  // lower case; a code field may hold one in place of the number
  InlineText<10> basePage = {};              // as iconv names it: what a byte the table lacks means; none: ASCII
  CodeTable table = {};                      // kBuiltIn only
  bool hasCase = false;                      // every letter has a capital and a small byte of its own
  bool onSyntaxScreen = false;               // else --help lists it with its note
  InlineText<16> note = {};                  // what --help says of it after the label
};

// A table written as its 77 bytes.
consteval CodeTable Table(std::string_view bytes) {
  if (bytes.size() != kTableLength || bytes.front() != '?') throw "a table is 77 bytes from a \"?\"";
  CodeTable table{};
  for (std::size_t position = 0; position < kTableLength; ++position) table[position] = bytes[position];
  return table;
}

// The table with "?" at the box positions: the code lacks the pieces.
consteval CodeTable WithoutBoxPieces(CodeTable table) {
  for (std::size_t position = kFirstBoxPosition; position < kTableLength; ++position) table[position] = '?';
  return table;
}

// Each table in the order of its positions, one group per source line: "?";
// the capitals У to Г, then Т to Б; the small letters likewise; Ы and the two
// "#" positions; the 11 box bytes.
inline constexpr CodeTable k1250Table = Table(
    "?"
    "\xD3\xC5\xC8\xD8\xD9\xCA\xD1\xC4\xC7\xD6\xDC\xDF\xC0\xCE\xC6\xC3"
    "\xD2\xCD\xC2\xCC\xD7\xDE\xC9\xDA\xDD\xD4\xD5\xCF\xD0\xCB\xC1"
    "\xF3\xE5\xE8\xF8\xF9\xEA\xF1\xE4\xE7\xF6\xFC\xFF\xE0\xEE\xE6\xE3"
    "\xF2\xED\xE2\xEC\xF7\xFE\xE9\xFA\xFD\xF4\xF5\xEF\xF0\xEB\xE1"
    "\xDB\x23\x23"
    "\xAA\x92\x8F\x93\x95\x84\x90\x91\xA9\x83\x94");

// The rows in the order of the syntax screen's list, then the codes beyond
// it; the order of the code names in --help and of the guess's candidates.
// (A plain array: GCC puts a std::array of deduced size in writable data.)
inline constexpr CodeRow kCodeRows[] = {
    CodeRow{.number = 1, .form = CodeForm::kBuiltIn, .label = "ALTERNATE RUSSIAN", .names = {"cp866", "ibm866"},
            .basePage = "CP866",
            .table = Table("?"
                           "\x93\x85\x88\x98\x99\x8A\x91\x84\x87\x96\x9C\x9F\x80\x8E\x86\x83"
                           "\x92\x8D\x82\x8C\x97\x9E\x89\x9A\x9D\x94\x95\x8F\x90\x8B\x81"
                           "\xE3\xA5\xA8\xE8\xE9\xAA\xE1\xA4\xA7\xE6\xEC\xEF\xA0\xAE\xA6\xA3"
                           "\xE2\xAD\xA2\xAC\xE7\xEE\xA9\xEA\xED\xE4\xE5\xAF\xE0\xAB\xA1"
                           "\x9B\x23\x23"
                           "\xDA\xC2\xBF\xC3\xC5\xB4\xC0\xC1\xD9\xB3\xC4"),
            .hasCase = true, .onSyntaxScreen = true},
    CodeRow{.number = 4, .form = CodeForm::kBuiltIn, .label = "BDS", .names = {"mik"}, .basePage = "MIK",
            .table = Table("?"
                           "\x93\x85\x88\x98\x99\x8A\x91\x84\x87\x96\x9C\x9F\x80\x8E\x86\x83"
                           "\x92\x8D\x82\x8C\x97\x9E\x89\x9A\x9D\x94\x95\x8F\x90\x8B\x81"
                           "\xB3\xA5\xA8\xB8\xB9\xAA\xB1\xA4\xA7\xB6\xBC\xBF\xA0\xAE\xA6\xA3"
                           "\xB2\xAD\xA2\xAC\xB7\xBE\xA9\xBA\xBD\xB4\xB5\xAF\xB0\xAB\xA1"
                           "\x9B\x23\xD5"
                           "\xDA\xC2\xCF\xC3\xC5\xD4\xC0\xC1\xD9\xD3\xC4"),
            .hasCase = true, .onSyntaxScreen = true},
    CodeRow{.number = 6, .form = CodeForm::kBuiltIn, .label = "ISO 8859-5", .names = {"iso-8859-5", "iso8859-5"},
            .basePage = "ISO-8859-5",
            .table = Table("?"
                           "\xC3\xB5\xB8\xC8\xC9\xBA\xC1\xB4\xB7\xC6\xCC\xCF\xB0\xBE\xB6\xB3"
                           "\xC2\xBD\xB2\xBC\xC7\xCE\xB9\xCA\xCD\xC4\xC5\xBF\xC0\xBB\xB1"
                           "\xE3\xD5\xD8\xE8\xE9\xDA\xE1\xD4\xD7\xE6\xEC\xEF\xD0\xDE\xD6\xD3"
                           "\xE2\xDD\xD2\xDC\xE7\xEE\xD9\xEA\xED\xE4\xE5\xDF\xE0\xDB\xD1"
                           "\xCB\x23\x23"
                           "\xAA\x92\x8F\x93\x95\x84\x90\x91\xA9\x83\x94"),
            .hasCase = true, .onSyntaxScreen = true},
    CodeRow{.number = 7, .form = CodeForm::kBuiltIn, .label = "KOI-7", .names = {"koi7", "koi-7"},
            .table = Table("?"
                           "\x75\x65\x69\x7B\x7D\x6B\x73\x64\x7A\x63\x78\x71\x61\x6F\x76\x67"
                           "\x74\x6E\x77\x6D\x7E\x60\x6A\x7F\x7C\x66\x68\x70\x72\x6C\x62"
                           "\x55\x45\x49\x5B\x5D\x4B\x53\x44\x5A\x43\x58\x51\x41\x4F\x56\x47"
                           "\x54\x4E\x57\x4D\x5E\x40\x4A\x5F\x5C\x46\x48\x50\x52\x4C\x42"
                           "\x79\x23\x23"
                           "\xDA\xC2\xBF\xC3\xC5\xB4\xC0\xC1\xD9\xB3\xC4"),
            .hasCase = true, .onSyntaxScreen = true},
    CodeRow{.number = 8, .form = CodeForm::kBuiltIn, .label = "KOI-8", .names = {"koi8", "koi8-r"},
            .basePage = "KOI8-R",
            .table = Table("?"
                           "\xF5\xE5\xE9\xFB\xFD\xEB\xF3\xE4\xFA\xE3\xF8\xF1\xE1\xEF\xF6\xE7"
                           "\xF4\xEE\xF7\xED\xFE\xE0\xEA\xFF\xFC\xE6\xE8\xF0\xF2\xEC\xE2"
                           "\xD5\xC5\xC9\xDB\xDD\xCB\xD3\xC4\xDA\xC3\xD8\xD1\xC1\xCF\xD6\xC7"
                           "\xD4\xCE\xD7\xCD\xDE\xC0\xCA\xDF\xDC\xC6\xC8\xD0\xD2\xCC\xC2"
                           "\xF9\x23\x23"
                           "\xAA\x92\x8F\x93\x95\x84\x90\x91\xA9\x83\x94"),
            .hasCase = true, .onSyntaxScreen = true},
    CodeRow{.number = 850, .form = CodeForm::kBuiltIn, .label = "ZUL-CP:850", .basePage = "CP850",
            .table = Table("?"
                           "\xF3\xE5\xE8\xF8\xF9\xEA\xF1\xE4\xE7\xF6\xFC\xFF\xE0\xEE\xE6\xE3"
                           "\xF2\xED\xE2\xEC\xF7\xFE\xE9\xFA\xFD\xF4\xF5\xEF\xF0\xEB\xE1"
                           "\xF3\xE5\xE8\xF8\xF9\xEA\xF1\xE4\xE7\xF6\xFC\xFF\xE0\xEE\xE6\xE3"
                           "\xF2\xED\xE2\xEC\xF7\xFE\xE9\xFA\xFD\xF4\xF5\xEF\xF0\xEB\xE1"
                           "\x3F\x23\x23"
                           "\xDA\xC2\xBF\xC3\xC5\xB4\xC0\xC1\xD9\xB3\xC4"),
            .hasCase = false, .onSyntaxScreen = true},
    CodeRow{.number = 852, .form = CodeForm::kBuiltIn, .label = "ZUL-CP:852", .basePage = "CP852",
            .table = Table("?"
                           "\x6F\x65\x69\x77\x72\x6B\x73\x64\x7A\x78\x81\x84\x61\x86\x63\x67"
                           "\x74\x6E\x76\x6D\x79\x75\x6A\x94\xA8\x66\x68\x70\x72\x6C\x62"
                           "\x6F\x65\x69\x77\x72\x6B\x73\x64\x7A\x78\x81\x84\x61\x86\x63\x67"
                           "\x74\x6E\x76\x6D\x79\x75\x6A\x94\xA8\x66\x68\x70\x72\x6C\x62"
                           "\x3F\x23\x23"
                           "\xDA\xC2\xBF\xC3\xC5\xB4\xC0\xC1\xD9\xB3\xC4"),
            .hasCase = false, .onSyntaxScreen = true},
    CodeRow{.number = 1250, .form = CodeForm::kBuiltIn, .label = "WINDOWS CP 1250", .basePage = "CP1251",
            .table = k1250Table, .hasCase = true, .onSyntaxScreen = true},
    // The Windows page itself: 1250's table without its box pieces, whose
    // bytes are Windows punctuation and letters there.
    CodeRow{.number = 1251, .form = CodeForm::kBuiltIn, .label = "CP1251", .names = {"cp1251", "windows-1251"},
            .basePage = "CP1251", .table = WithoutBoxPieces(k1250Table), .hasCase = true,
            .note = "Windows Cyrillic"},
    CodeRow{.number = 1208, .form = CodeForm::kUtf8, .label = "UTF-8", .names = {"utf-8", "utf8"}},
    CodeRow{.number = 1200, .form = CodeForm::kUtf16, .label = "UTF-16", .names = {"utf-16", "utf16"}},
    CodeRow{.number = 437, .form = CodeForm::kLatin, .label = "LATIN PHONETIC (ZUL-SWEDISH)", .onSyntaxScreen = true},
    CodeRow{.number = 0, .form = CodeForm::kTableFile, .label = "FILENAME", .onSyntaxScreen = true},
};

// The row of a code number; a row of number 0 and no label for a number
// that names no code. (A copy, not a pointer: a pointer into the rows is no
// constant where the sanitizers check it.)
constexpr CodeRow RowOf(CodeNumber code) {
  for (const CodeRow& row : kCodeRows) {
    if (row.number == code) return row;
  }
  return {};
}

// Whether the number names a code.
constexpr bool IsCode(CodeNumber code) { return RowOf(code).label.size > 0; }

// The code of a form that has one number only.
constexpr CodeNumber CodeOfForm(CodeForm form) {
  for (const CodeRow& row : kCodeRows) {
    if (row.form == form) return row.number;
  }
  return -1;
}

// How the code's text is read and written; a number that names no code
// reads as a built-in code without a table.
constexpr CodeForm FormOf(CodeNumber code) { return RowOf(code).form; }

inline constexpr CodeNumber kTableFileCode = CodeOfForm(CodeForm::kTableFile);
inline constexpr CodeNumber kLatinCode = CodeOfForm(CodeForm::kLatin);
inline constexpr CodeNumber kUtf8Code = CodeOfForm(CodeForm::kUtf8);
inline constexpr CodeNumber kUtf16Code = CodeOfForm(CodeForm::kUtf16);
// The code 437 is spelled from.
inline constexpr CodeNumber kLatinBaseCode = 850;

// A row's table holds what its form and case say: a table for the built-in
// codes only, and a letter's two cases at the same byte only where the row
// has no case.
constexpr bool RowIsConsistent(const CodeRow& row) {
  const bool builtIn = row.form == CodeForm::kBuiltIn;
  if (builtIn != (row.table[0] == '?')) return false;
  if (!builtIn) return !row.hasCase;
  bool sharesCase = false;
  for (std::size_t capital = kFirstCapitalPosition; capital < kFirstSmallPosition; ++capital) {
    for (std::size_t small = kFirstSmallPosition; small < kYeryPosition; ++small) {
      sharesCase = sharesCase || (row.table[capital] != '?' && row.table[capital] == row.table[small]);
    }
  }
  return row.hasCase != sharesCase;
}

constexpr bool RowsAreConsistent() {
  for (std::size_t i = 0; i < std::size(kCodeRows); ++i) {
    if (!RowIsConsistent(kCodeRows[i])) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (kCodeRows[j].number == kCodeRows[i].number) return false;
    }
  }
  return FormOf(kLatinBaseCode) == CodeForm::kBuiltIn;
}
static_assert(RowsAreConsistent());

}  // namespace kaldo
