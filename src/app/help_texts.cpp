/*
 * Holds the wording of the screens and of the --help answer. The fixed screens are arrays of lines
 * without line ends: the console path prints them through one template, which has the console end
 * the lines, while the plain-text path takes the syntax lines as a span and adds its own LF. The
 * long help text is a string built on demand, in which fixed passages alternate with two lists
 * read from the code tables, so codes and names added there show up without an edit here. No state
 * is kept between calls.
 */
#include "app/help_texts.h"

#include <string_view>

#include "ui/console.h"
#include "words/code_names.h"

namespace kaldo {
namespace {

// The box-drawing bytes of the console's code page: ┌┬┐├┼┤└┴┘│─.
constexpr std::string_view kTableFileScreen[] = {
    "CONTENTS OF CUSTOM CODEPAGE-FILE",
    "",
    "THE FILE SHOULD BE BINARY WITH THE CHARACTER CORRESPONDING TO EACH",
    "CYRILLIC LETTER IN THE FOLLOWING ORDER (AS BULGARIAN KEYBOARD):",
    "FIRST UPPERCASE: U E I SH SHT K S D Z TS",
    " 'b' YA A O J/ZH G T N V M TJ/CH",
    "YO J Q/@/A RUS-E F H P R L B",
    "THEN LOWERCASE OF THE SAME LETTERS",
    "THEN RUSSIAN 'bI'",
    "THEN # FOLLOWED BY EITHER ANOTHER # OR THE ASCII FOR A 'No'-CHAR",
    "THEN THE LINEDRAWCHARACTERS \xDA\xC2\xBF\xC3\xC5\xB4\xC0\xC1\xD9\xB3\xC4",
    "THIS MAKES 31+31+1+2+11=76 CHARACTERS TOTAL",
    "ANY CHARACTER NOT REPRESENTED SHOULD BE REPLACED WITH ? (63)",
    "",
};

// These lines serve both the console screen and the start of --help. The codes in them are typed
// by hand, while the help text leaves out the table rows flagged onSyntaxScreen, so the two have
// to agree: a code listed here without the flag appears twice in --help, and a flagged one without
// a line here appears in neither list.
constexpr std::string_view kSyntaxScreen[] = {
    "SYNTAX:  KALDO SOURCE.EXT,CP,DEST.EXT,CP",
    "  JUST:  KALDO             WILL ASK FOR THE OPTIONS",
    "",
    "CP IS ONE OF THE FOLLOWING CODEPAGES:",
    "        437:   LATIN PHONETIC (ZUL-SWEDISH) - ONLY AS DESTINATION!",
    "        1:     ALTERNATE RUSSIAN",
    "        4:     BDS",
    "        6:     ISO 8859-5",
    "        7:     KOI-7",
    "        8:     KOI-8",
    "        850:   ZUL-CP:850",
    "        852:   ZUL-CP:852",
    "        1250:  WINDOWS CP 1250",
    "     FILENAME: USE CODEPAGE IN THIS FILENAME (TYPE 'KALDO /CP' FOR INFO)",
    "THE DESTINATIONFILE WILL BE OVERWRITTEN IF IT EXISTS",
    "THE SOURCE AND DESTINATIONFILES CAN BE ENTERED WITH FULL PATHNAMES",
    "",
};

// N is deduced from the array, so a line can be added to or taken from a screen without a count to
// update. The empty strings in the arrays come out as blank lines, because the line end is printed
// even when there is no text.
template <std::size_t N>
void PrintLines(const std::string_view (&lines)[N]) {
  for (std::string_view line : lines) PrintText(line, true);
}

}  // namespace

// Clearing comes first, since it would wipe a banner printed before it. The empty text with a line
// end leaves a blank row between the banner and whatever is shown next.
void ShowBanner() {
  ClearScreen();
  PrintText(kBanner, true);
  PrintText("", true);
}

void ShowTableFileScreen() { PrintLines(kTableFileScreen); }

void ShowSyntaxScreen() { PrintLines(kSyntaxScreen); }

// The span refers to the constant array itself, which lives as long as the program, so a caller
// may keep it. Its lines carry no line end; a caller that joins them has to add one.
std::span<const std::string_view> SyntaxScreenLines() { return kSyntaxScreen; }

// Builds the text in order: options, the codes missing from the syntax screen, the guessing of
// source codes, the names grouped by code, then the rules for data, exit statuses and many files.
// Nothing is written here; the caller puts the banner and syntax lines in front and writes the
// whole. Limits and statuses in the passages are plain literals, so a change of behaviour has to
// be carried into the wording by hand.
std::string LinuxHelpText() {
  std::string text =
      "On Linux:\n"
      "  kaldo [OPTION...] [--] SOURCE,CODEPAGE,DESTINATION,CODEPAGE [OPTION...]\n"
      "  kaldo [OPTION...]        asks for the four settings\n"
      "  kaldo --guess [FILE...]  tells the codepage of each file (- or none: stdin)\n"
      "  kaldo [OPTION...] [-f FROM] [-t TO] [FILE...]  many files and trees (below)\n"
      "  kaldo --help | --version\n"
      "Options, each an argument of its own, before, among or after those of the tail:\n"
      "  --lf         a lone LF ends a line too; every line is written with LF\n"
      "  --crlf       a lone LF ends a line too; every line is written with CR LF\n"
      "               (without either: a source whose first 64 KiB hold an LF and no\n"
      "               CR is LF text, read and written as with --lf; any other keeps\n"
      "               CR LF ends, a lone LF staying inside its line)\n"
      "  -q, --quiet  nothing on standard output when it is no terminal (a terminal\n"
      "               shows the screen as always); failures still go to standard error\n"
      "  --strict     a character the destination codepage lacks, which would be\n"
      "               written as ?, is a failure (Illegal function call) at its line\n"
      "  --codes LIST the guess (--guess, SOURCE CODEPAGE ? or ?\?) answers only these\n"
      "               codes, numbers or names between commas (--codes 1251,8)\n"
      "  --lines      before --guess: the runs of lines in one codepage of each file,\n"
      "               NAME:FIRST-LAST: CODEPAGE LABEL, from its first MiB\n"
      "  --           ends the options: every argument after it is the tail's\n"
      "  --guess      every argument after it is a FILE: one line each, NAME: CODEPAGE\n"
      "               LABEL, NAME: ? CODEPAGE LABEL or CODEPAGE LABEL (unsure: too\n"
      "               short to tell), NAME: - no Cyrillic text, or NAME: MESSAGE;\n"
      "               status 0, 1 (unsure or no Cyrillic) or 2 (unreadable); the\n"
      "               first MiB of each file is looked at, and 16 pieces of 64 KiB\n"
      "               spread over the rest\n"
      "  --help       this text\n"
      "  --version    the version\n"
      "An argument that starts with -- and holds no comma, or is -q, is an option\n"
      "(as is --codes=LIST, and the argument after --codes is its LIST);\n"
      "every other argument is the tail's: kaldo a,1,b,1250 --lf writes LF lines,\n"
      "kaldo a, 1, b, -1 names the destination codepage -1.\n"
      "The byte 1Ah ends the data; a byte after it other than 1Ah and NUL (a binary\n"
      "file) ends the run with \"Bad file mode\" after the lines before it.\n"
      "More codepages:";
  // The codes the syntax screen does not list: 1251 CP1251 (Windows Cyrillic), 1208 UTF-8,
  // 1200 UTF-16.
  const char* separator = " ";
  // Continues the line that ends in "More codepages:" with one item for each row that is not
  // skipped: separator, number, blank, label and an optional note in brackets. Since += returns
  // the string itself, the bracketed chains append from left to right to the same text.
  for (const CodeRow& row : kCodeRows) {
    if (row.onSyntaxScreen) continue;
    ((text += separator) += std::to_string(row.number) + ' ') += row.label;
    // A row without a note gets no brackets at all, so an empty pair cannot appear after its
    // label.
    if (row.note.size > 0) ((text += " (") += row.note) += ')';
    // Set after an item has been written, not at the top of the loop, so skipped rows at the start
    // of the table leave no stray comma. The first item follows the colon after a blank, and later
    // ones follow ", ".
    separator = ", ";
  }
  // The full stop closes the list of codes, whose last item has no separator after it. The passage
  // ends in a colon without a line end because the name loop starts its own lines.
  text +=
      ".\n"
      "SOURCE CODEPAGE ? or auto: the codepage told from the source, as --guess tells\n"
      "it (quote the ? for the shell: kaldo 'old.txt,?,new.txt,1208'); where it is\n"
      "unsure, the better one, and a line on standard error.\n"
      "SOURCE CODEPAGE ?? or auto-lines: the codepage of each line, for files joined\n"
      "from others (mailboxes, logs); a line too short to tell takes the codepage of\n"
      "the lines around it (kaldo 'mbox,??,mbox.utf8,1208'). The screen shows the\n"
      "codepage of the first run of lines.\n"
      "Codepage names, in any case, in place of the number:";
  // Expects the names of one code to stand next to each other. A line starts where the code
  // differs from that of the name before, so names A and B of code 8 followed by C of code 1208
  // give two lines, "8 A B" and "1208 C", apart from the padding. If a code came back later in the
  // list, it would get a second line.
  const std::span<const CodeName> names = AllCodeNames();
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The test for the first name has to stay on the left: it keeps names[i - 1] from being read
    // at index 0.
    if (i == 0 || names[i].code != names[i - 1].code) {
      const std::string number = std::to_string(names[i].code);
      // Pads the number to six characters so that the names line up: a one-digit code gets five
      // blanks, a four-digit code two. With the indent and the blank put before each name, the
      // first name starts in the tenth column. The number must not be longer than six characters,
      // as the subtraction is unsigned and would wrap to a huge length.
      text += "\n  " + number + std::string(6 - number.size(), ' ');
    }
    text += ' ';
    text += names[i].name;
  }
  // The leading LF ends the last line of names, which the loop leaves open.
  text +=
      "\n"
      "SOURCE \"-\" reads standard input; DESTINATION \"-\" writes the converted lines\n"
      "alone to standard output (a filter). Write ./- for a file named \"-\".\n"
      "Failures also give one line on standard error: kaldo: MESSAGE[: NAME]\n"
      "(each byte of NAME below 20h, and 7Fh, written as ?).\n"
      "Lines: without --lf or --crlf, CR LF or a lone CR ends a line (a lone LF stays\n"
      "inside it) and every line is written with CR LF, but for LF text (an LF and\n"
      "no CR in the first 64 KiB), read and written as with --lf; NUL bytes are\n"
      "dropped and 1Ah ends the data. A line holds at most 32766 bytes, a line of a\n"
      "UTF-8 source three times as many; a longer one is Illegal function call.\n"
      "Codepage 437 writes CP437 bytes: the text as codepage 850 has it, each Cyrillic\n"
      "letter spelled in ASCII capitals (ZH, SHT, JA ...), but Cyrillic O as 8Fh (A\n"
      "with ring) and the hard sign as 99h (O with diaeresis); the reversed E (U+042D)\n"
      "and every other byte stay as in 850.\n"
      "Exit status: 0 done (DONE., a help text, an empty answer); 1 a failure was\n"
      "reported; 2 a codepage number was refused; 130 Ctrl-C in the dialogue (*Break*);\n"
      "ended by a signal: 128 + its number, as by that signal (141: the reader of the\n"
      "output has gone).\n"
      "Many files: kaldo [OPTION...] [-f FROM] [-t TO] [FILE...], chosen by any of\n"
      "-f -t -o -r -i -n -j or their long forms. Short options may be bundled (-rn);\n"
      "a value follows its option (-fmik, --from=mik) or is the next argument\n"
      "(-f mik, --from mik); -- ends the options. A FILE is a name as it stands,\n"
      "commas and all. No screen is drawn.\n"
      "  -f, --from FROM    the codepage of the files: a number, a name or a table\n"
      "                     file; auto or ? (the default): told from each file\n"
      "  -t, --to TO        the codepage to write (default utf-8)\n"
      "  -o, --output OUT   one FILE into the file OUT; several, or with -r, into the\n"
      "                     directory OUT, each under its path below its FILE\n"
      "  -r, --recursive    a directory FILE means every file under it (with -o DIR\n"
      "                     or -i); symbolic links are not followed\n"
      "  -i, --in-place[=SUFFIX]  each FILE replaced by its conversion; with SUFFIX,\n"
      "                     attached (-i.orig), the original kept as NAME+SUFFIX\n"
      "  -n, --dry-run      read and decide everything, write nothing\n"
      "  -j, --jobs N       N files at once (default: the processors online)\n"
      "  --report=tsv       the report as tab-separated fields (path, action, reason,\n"
      "                     source code, destination code, lines, bytes) after a\n"
      "                     header line\n"
      "  --lf, --crlf, --strict and --codes as above; -q reports only the files that\n"
      "  set status 1\n"
      "No FILE, or -: standard input to standard output. FILEs without -o: each one\n"
      "converted to standard output in turn. Each file is, in this order, skipped\n"
      "(binary, line too long, no Cyrillic text, already in TO, unsure), converted\n"
      "(each line with the end it had; --lf, --crlf: LF, CR LF) or failed and left\n"
      "as it was. A file replaced (-i, -o) holds its old or its new text at every\n"
      "moment. One report line a file, on standard output (on standard error when\n"
      "the text goes there): PATH: converted 4 BDS -> 1208 UTF-8, 1234 lines,\n"
      "PATH: skipped, binary, PATH: failed, Disk full; at the end, on standard\n"
      "error: kaldo: 9812 converted, 170 skipped, 1 failed (98.1 MiB in 1.2 s).\n"
      "Status: 0 each file converted or skipped by a rule; 1 a file failed, or was\n"
      "skipped as unsure or with a line too long; 2 a wrong command line; 128 + N\n"
      "after signal N.\n";
  return text;
}

}  // namespace kaldo
