// The words of the command line: option words, each an argument of its own,
// and the command tail, the other arguments.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "convert/code_tables.h"

namespace kaldo {

// How lines end: as ever (CR or CR LF; written with CR LF), or for Linux
// text, where a lone LF ends a line too, written with LF or with CR LF; or
// as found, where CR, LF and CR LF each end a line and every line is written
// with the end it was read with (files converted by name and option words).
enum class LineEnds { Unchanged, LineFeed, CarriageReturnLineFeed, AsFound };

// What the option words ask for beside the line ends.
enum class PlainRequest { None, Help, Version };

struct CommandLine {
  PlainRequest plainRequest = PlainRequest::None;  // the first --help or --version
  LineEnds lineEnds = LineEnds::Unchanged;         // the last --lf or --crlf
  bool quiet = false;                              // -q, --quiet: no stream of screen records
  bool strict = false;                             // --strict: a character the destination lacks ends the run
  std::vector<CodeNumber> guessCodes;              // --codes: the codes the guess may answer; none: every one
  // An option word that is none of them, one without its value, a --codes
  // list that names a code the guess cannot answer, --guess after
  // arguments of the tail, or --lines without --guess.
  bool unknownOption = false;
  std::string tail;  // the arguments that are no option words, joined with single blanks
  // --guess: every argument after it is a file whose code is told; no tail.
  bool guess = false;
  bool lines = false;  // --lines (before --guess): the runs of lines in one code are told
  std::vector<std::string> files;
};

// An option word is an argument that starts with "--" and holds no comma, or
// is one of the short options (-q); an option that takes a value has it after
// "=" or as the next argument. They may stand before, among and after the
// arguments of the tail; after "--" every argument is the tail's, and after
// --guess every argument is a file.
CommandLine ReadCommandLine(std::span<char* const> arguments);

// The codes of a --codes list: numbers or code names between commas, each
// one the guess can answer; false for any other list.
bool ReadCodeList(std::string_view list, std::vector<CodeNumber>& codes);

}  // namespace kaldo
