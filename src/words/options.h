// The words of the command line: option words first, each an argument of its
// own, then the command tail.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace kaldo {

// How lines end: as ever (CR or CR LF; written with CR LF), or for Linux
// text, where a lone LF ends a line too, written with LF or with CR LF.
enum class LineEnds { Unchanged, LineFeed, CarriageReturnLineFeed };

// What the option words ask for beside the line ends.
enum class PlainRequest { None, Help, Version };

struct CommandLine {
  PlainRequest plainRequest = PlainRequest::None;  // the first --help or --version
  LineEnds lineEnds = LineEnds::Unchanged;         // the last --lf or --crlf
  bool unknownOption = false;                      // an option word that is none of them
  std::string tail;  // the arguments after the options, joined with single blanks
  // --guess: every argument after it is a file whose code is told; no tail.
  bool guess = false;
  std::vector<std::string> files;
};

// An option word starts with "--" and holds no comma; "--" ends them, and
// so does the first argument that is no option word: it and every argument
// after it are the tail's. Every argument after --guess is a file.
CommandLine ReadCommandLine(std::span<char* const> arguments);

}  // namespace kaldo
