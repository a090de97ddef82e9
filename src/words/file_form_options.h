// The command line of the file form: `kaldo [OPTIONS] -f FROM -t TO
// [FILE...]`, options and FILEs in any order, read by the rules of Linux
// tools (bundled short options, "--name=value", "--" ends the options).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "words/conversion_request.h"
#include "words/options.h"

namespace kaldo {

// Whether the command line takes the file form rather than the command tail.
// It does when one of -f -t -o -r -i -n -j (also bundled, as in -rn or -qj8)
// or --from --to --output --recursive --in-place --dry-run --jobs (also with
// "=value") stands before the first argument that holds a comma, before "--"
// and before --guess. An argument holding a comma is the tail's, never an
// option word, and everything from it on belongs to the tail, so every tail
// of before stays one (`kaldo a.txt,1,b.txt,2 -n`, `kaldo a, 1, b, -1`);
// only a tail whose first field starts with such a word and a blank reads
// otherwise (`kaldo -r ,1,b,2`: write `./-r`). The value of an option of
// the tail may hold commas (`kaldo --codes 1251,8 -f auto x`).
bool ChoosesFileForm(std::span<char* const> arguments);

struct FileFormRequest {
  // What each file's conversion starts from: the codes of FROM and TO read
  // (guessSource or guessLines for "auto" or "auto-lines"), their table
  // names, the line ends (as found unless --lf or --crlf), --strict and
  // --codes. The names and handles are each file's own.
  ConversionRequest conversion;
  std::vector<std::string> files;  // the FILEs in order; "-" is standard input
  std::string output;              // -o OUT: a file, or with several FILEs or -r a directory
  bool outputGiven = false;
  bool recursive = false;  // -r: a directory FILE means every file under it
  bool inPlace = false;    // -i: each FILE replaced by its conversion
  std::string suffix;      // -iSUFFIX: the original kept as NAME+SUFFIX
  bool dryRun = false;     // -n: everything read and decided, nothing written
  unsigned jobs = 0;       // -j N, 1 to 1024; 0: one for each online processor
  bool quiet = false;      // -q: only the report lines of files that fail
  bool tsv = false;        // --report=tsv
  PlainRequest plainRequest = PlainRequest::None;  // the first -h/--help or -V/--version
  // Why the command line is wrong, ending with the hint of --help (the
  // program writes "kaldo: " and it, status 2); empty when it is right.
  // A plain request wins over it.
  std::string error;
};

// Reads a command line that takes the file form.
FileFormRequest ReadFileForm(std::span<char* const> arguments);

}  // namespace kaldo
