// The command line of the file form: which command lines take it, the
// options and FILEs read from it, and the wrong ones with their messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "words/file_form_options.h"

namespace kaldo {
namespace {

// Checks two steps of the file form apart: whether a command line takes the form at all, and what
// request or error message is read from it. Tables of word lists go through small helpers that lay
// the words out as the argument array of a main function. Deciding and reading are separate calls,
// so a command line can choose the form and still be a wrong one. The char pointers made here
// point into the caller's strings, which must outlive them and stay unchanged while they are used.
std::vector<char*> Arguments(std::vector<std::string>& words) {
  std::vector<char*> arguments;
  // The loop variable has to be a reference: with a copy, each pointer would dangle as soon as its
  // turn of the loop ended.
  for (std::string& word : words) arguments.push_back(word.data());
  return arguments;
}

// Taking the words by value gives the char pointers writable strings to point at. These are gone
// once the call is over, so the request handed back must not keep pointers into the arguments.
FileFormRequest Read(std::vector<std::string> words) { return ReadFileForm(Arguments(words)); }

// Asks only for the decision, so the words need not make a right command line: {"-rn", "-o",
// "out", "tree"} is judged by its option words alone.
bool Chooses(std::vector<std::string> words) { return ChoosesFileForm(Arguments(words)); }

TEST(FileForm, ChosenByItsOptionWordsOnly) {
  struct Case {
    std::vector<std::string> words;
    bool chosen;
  };
  // The order of words and letters matters in several rows. In "-qj8" the q chooses nothing and
  // the j after it does, while in "-xr" the unknown x ends the search before r is reached. A comma
  // inside the list of --codes does not end it, but one inside the value of --output= does.
  const Case cases[] = {
      {{"-f", "1251", "-t", "8", "a.txt"}, true},
      {{"a.txt", "b.txt", "--to=koi8-r"}, true},
      {{"-rn", "-o", "out", "tree"}, true},
      {{"-qj8", "x"}, true},  // a bundle of letters that choose nothing, then one that does
      {{"-i.orig", "x"}, true},
      {{"--lf", "--codes", "1251,8", "-f", "auto", "x"}, true},
      {{"--codes=1251,8", "--dry-run", "x,y.txt"}, true},  // a FILE may hold a comma after the word
      {{"--in-place", "x"}, true},
      // The tails of before: a comma ends the search, wherever the words stand.
      {{"a.txt,1,b.txt,2", "-q"}, false},
      {{"a.txt,1,b.txt,2", "-n"}, false},
      {{"a,", "1,", "b,", "-1"}, false},
      {{"x,1,-,1208", "--lf"}, false},
      {{"a", ",", "1", ",", "-r", ",", "2"}, false},
      {{"-i.txt,1,b.txt,2"}, false},
      {{"--output=x,1,b,2"}, false},
      {{"-", "-,1,-,2", "-x"}, false},
      // Nor the other forms: options of before alone, "--", --guess, help.
      {{"--lf", "--strict", "-q"}, false},
      {{"--codes", "-f", "a,?,b,1208"}, false},  // the value of --codes, not an option word
      {{"--", "-f", "1251"}, false},
      {{"--guess", "-r", "x"}, false},
      {{"-h"}, false},
      {{"-1"}, false},
      {{"-xr"}, false},
      {{"--fro", "x"}, false},
      {{}, false},
  };
  for (const Case& c : cases) {
    // All rows share the same expectation line, so a failure could not be told apart without the
    // words printed here.
    SCOPED_TRACE(testing::PrintToString(c.words));
    EXPECT_EQ(Chooses(c.words), c.chosen);
  }
}

TEST(FileForm, DefaultsConvertFromTheGuessIntoUtf8AsFound) {
  // A lone -n is enough to read a request without error, so every other field checked below shows
  // its default. No FILE is needed for that.
  const FileFormRequest read = Read({"-n"});
  EXPECT_EQ(read.error, "");
  EXPECT_TRUE(read.conversion.guessSource);
  EXPECT_FALSE(read.conversion.guessLines);
  EXPECT_EQ(read.conversion.destinationCode, 1208);
  EXPECT_EQ(read.conversion.lineEnds, LineEnds::AsFound);
  EXPECT_FALSE(read.conversion.strict);
  EXPECT_TRUE(read.conversion.guessCodes.empty());
  EXPECT_TRUE(read.files.empty());
  EXPECT_FALSE(read.outputGiven || read.recursive || read.inPlace || read.quiet || read.tsv);
  EXPECT_TRUE(read.dryRun);
  EXPECT_EQ(read.jobs, 0u);
  EXPECT_EQ(read.plainRequest, PlainRequest::None);
}

// Options by the rules of Linux tools, each case holding what it sets.
TEST(FileForm, OptionsAndFilesInAnyOrder) {
  // A row gives the first four fields and stops where the rest are defaults. The fields are filled
  // by position, so a row that sets jobs must spell out output, recursive, inPlace and suffix
  // before it.
  struct Case {
    std::vector<std::string> words;
    CodeNumber from, to;
    std::vector<std::string> files;
    std::string output = {};
    bool recursive = false, inPlace = false;
    std::string suffix = {};
    unsigned jobs = 0;
  };
  // A letter that takes a value uses up the rest of its bundle. So "-ri" sets recursive and an
  // empty suffix, while "-ir" is -i with the suffix "r" and leaves recursive off. In "-rno" the o
  // comes last with nothing attached, so the next word, "out", is its value.
  const Case cases[] = {
      {{"-f", "1251", "-t", "8", "a.txt", "b.txt"}, 1251, 8, {"a.txt", "b.txt"}},
      {{"a.txt", "--from=koi8-r", "--to", "CP866"}, 8, 1, {"a.txt"}},
      {{"-f1251", "-tmik", "-"}, 1251, 4, {"-"}},
      {{"-f", " cp1251 ", "-t", "1250", "-f", "6", "x"}, 6, 1250, {"x"}},  // the last one counts
      {{"-rno", "out", "-f", "1", "tree"}, 1, 1208, {"tree"}, "out", true},
      {{"-f", "8", "-ro", "out", "tree"}, 8, 1208, {"tree"}, "out", true},
      {{"-f", "8", "--output=o", "--recursive", "tree", "more"}, 8, 1208, {"tree", "more"}, "o", true},
      // The suffix is only ever attached: "-i FILE" is -i and a FILE.
      {{"-f", "8", "-i.orig", "a"}, 8, 1208, {"a"}, "", false, true, ".orig"},
      {{"-f", "8", "-i", ".orig", "a"}, 8, 1208, {".orig", "a"}, "", false, true, ""},
      {{"-f", "8", "--in-place=~", "a"}, 8, 1208, {"a"}, "", false, true, "~"},
      {{"-f", "8", "--in-place", "a"}, 8, 1208, {"a"}, "", false, true, ""},
      {{"-f", "8", "-ri", "t"}, 8, 1208, {"t"}, "", true, true, ""},
      {{"-f", "8", "-ir", "t"}, 8, 1208, {"t"}, "", false, true, "r"},
      {{"-f", "8", "-j8", "a"}, 8, 1208, {"a"}, "", false, false, "", 8},
      {{"-f", "8", "-j", "1024", "a"}, 8, 1208, {"a"}, "", false, false, "", 1024},
      {{"-f", "8", "--jobs=0", "a"}, 8, 1208, {"a"}, "", false, false, "", 0},
      // After "--" every argument is a FILE.
      {{"-f", "8", "--", "-t", "--lf", "-", "a,b"}, 8, 1208, {"-t", "--lf", "-", "a,b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    const FileFormRequest read = Read(c.words);
    // A wrong command line ends the whole test here, since the fields of a failed reading say
    // nothing useful; the rows after it are then not run.
    ASSERT_EQ(read.error, "");
    // Holds for the whole table because each row names a source with -f or --from. A new row
    // without one would need its own expectation.
    EXPECT_FALSE(read.conversion.guessSource);
    EXPECT_EQ(read.conversion.sourceCode, c.from);
    EXPECT_EQ(read.conversion.destinationCode, c.to);
    EXPECT_EQ(read.files, c.files);
    EXPECT_EQ(read.output, c.output);
    // The flag is derived from the expected text, which works as long as no row expects an output
    // that is given but empty.
    EXPECT_EQ(read.outputGiven, !c.output.empty());
    EXPECT_EQ(read.recursive, c.recursive);
    EXPECT_EQ(read.inPlace, c.inPlace);
    EXPECT_EQ(read.suffix, c.suffix);
    EXPECT_EQ(read.jobs, c.jobs);
  }
}

TEST(FileForm, CodesAsTheTailReadsThem) {
  FileFormRequest read = Read({"--from", "auto-lines", "-t", "cp1251", "x"});
  EXPECT_TRUE(read.conversion.guessLines);
  EXPECT_EQ(read.conversion.destinationCode, 1251);
  // The hexadecimal value is 4*256 + 11*16 + 8 = 1208.
  read = Read({"-f", "?", "-t", "&H4B8", "x"});  // 1208 in the tail's hexadecimal
  EXPECT_TRUE(read.conversion.guessSource);
  EXPECT_EQ(read.conversion.destinationCode, 1208);
  // A field that is no number and no name is a table file by that name.
  read = Read({"-f", "my.tab", "-t", " ./mik ", "x"});
  EXPECT_EQ(read.error, "");
  // Code 0 goes with a table file, and the name field then tells which. The blanks around " ./mik
  // " are dropped. The "./" matters: plain "mik" is a code name and reads as 4.
  EXPECT_EQ(read.conversion.sourceCode, 0);
  EXPECT_EQ(read.conversion.sourceTableName, "my.tab");
  EXPECT_EQ(read.conversion.destinationCode, 0);
  EXPECT_EQ(read.conversion.destinationTableName, "./mik");
}

TEST(FileForm, OptionsOfTheTailAndTheReport) {
  const FileFormRequest read =
      Read({"--crlf", "-f", "8", "--lf", "--strict", "--codes", "1251,koi8-r", "-q", "--report=tsv", "x"});
  EXPECT_EQ(read.error, "");
  EXPECT_EQ(read.conversion.lineEnds, LineEnds::LineFeed);  // the last of --lf and --crlf
  EXPECT_TRUE(read.conversion.strict);
  // Names in the list become numbers, in the order given: koi8-r is 8.
  EXPECT_EQ(read.conversion.guessCodes, (std::vector<CodeNumber>{1251, 8}));
  EXPECT_TRUE(read.quiet);
  EXPECT_TRUE(read.tsv);
  EXPECT_EQ(Read({"-f", "8", "--crlf", "x"}).conversion.lineEnds, LineEnds::CarriageReturnLineFeed);
  EXPECT_TRUE(Read({"-f", "8", "--report", "tsv", "x"}).tsv);
}

// The first of help and version wins, over a wrong command line too.
TEST(FileForm, HelpAndVersionWin) {
  EXPECT_EQ(Read({"-f", "8", "-h", "--version"}).plainRequest, PlainRequest::Help);
  // V is found inside a bundle, behind n, and comes before --help, so the version wins.
  EXPECT_EQ(Read({"-nV", "--help"}).plainRequest, PlainRequest::Version);
  const FileFormRequest wrong = Read({"-f", "1.5%", "--bogus", "--help"});
  EXPECT_EQ(wrong.plainRequest, PlainRequest::Help);
  // The error stays set beside the request for help, so a caller must look at plainRequest before
  // error if help is to win.
  EXPECT_NE(wrong.error, "");
  EXPECT_EQ(Read({"-f", "8", "--", "--help"}).plainRequest, PlainRequest::None);
}

TEST(FileForm, WrongCommandLinesSayWhy) {
  struct Case {
    std::vector<std::string> words;
    std::string message;
  };
  // Messages name the option as it was written, short or long, and a bundle by its one wrong
  // letter: "-rz" is told as -z. Code values are quoted without their outer blanks, so " 99999 "
  // becomes 99999. The last row has two faults, -x and code 1207, and only the first is told.
  const Case cases[] = {
      {{"-f", "8", "-x", "a"}, "unknown option -x"},
      {{"-rz", "-o", "d", "a"}, "unknown option -z"},
      {{"--from=8", "--bogus", "a"}, "unknown option --bogus"},
      {{"--fro=8", "a"}, "unknown option --fro"},
      {{"-f", "8", "--LF", "a"}, "unknown option --LF"},
      {{"a", "-f"}, "option -f needs a value"},
      {{"a", "-f", "8", "--to"}, "option --to needs a value"},
      {{"--from=", "a"}, "option --from needs a value"},
      {{"-f", "8", "-t", "  ", "a"}, "option -t needs a value"},
      {{"-f", "8", "--lf=1", "a"}, "option --lf takes no value"},
      {{"-f", "8", "--dry-run=yes", "a"}, "option --dry-run takes no value"},
      {{"-f", "1207", "a"}, "illegal source code 1207"},
      {{"-f", " 99999 ", "a"}, "illegal source code 99999"},
      {{"-f", "437", "a"}, "code 437 can only be a destination"},
      {{"-f", "8", "-t", "5", "a"}, "illegal destination code 5"},
      {{"-f", "8", "-t", "1.5%", "a"}, "illegal destination code 1.5%"},
      {{"-f", "8", "-t", "auto", "a"}, "illegal destination code auto"},
      {{"-f", "8", "-t", "??", "a"}, "illegal destination code ??"},
      {{"-f", "8", "-j", "1025", "a"}, "-j needs a number from 1 to 1024: 1025"},
      {{"-f", "8", "--jobs=-1", "a"}, "--jobs needs a number from 1 to 1024: -1"},
      {{"-f", "8", "-j8x", "a"}, "-j needs a number from 1 to 1024: 8x"},
      {{"-f", "8", "--report=csv", "a"}, "--report takes tsv only: csv"},
      {{"-f", "8", "--codes", "1251,437", "a"}, "--codes needs codes the guess can tell: 1251,437"},
      {{"-f", "8", "-i", "-o", "d", "a"}, "-o and -i cannot be given together"},
      {{"-f", "8", "-r", "tree"}, "-r needs -o DIR or -i"},
      {{"-f", "8", "-r", "-o", "d"}, "-r needs a FILE"},
      {{"-f", "8", "-i.orig"}, "-i needs a FILE"},
      {{"-f", "8", "-i", "a", "-"}, "-i cannot replace standard input"},
      {{"-f", "8", "-o", "d", "a", "-"}, "-o DIR cannot take standard input"},
      {{"-f", "8", "-r", "-o", "d", "-"}, "-o DIR cannot take standard input"},
      // The first fault is the one told.
      {{"-x", "-f", "1207"}, "unknown option -x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    const FileFormRequest read = Read(c.words);
    // Each message ends with the same pointer to the help, added here so that the rows hold only
    // what differs.
    EXPECT_EQ(read.error, c.message + " (see kaldo --help)");
    EXPECT_EQ(read.plainRequest, PlainRequest::None);
  }
  // Right beside them: one FILE or standard input with -o OUT, several
  // FILEs without -o.
  for (const std::vector<std::string>& right : std::vector<std::vector<std::string>>{
           {"-f", "8", "-o", "out", "-"}, {"-f", "8", "-o", "out"}, {"-f", "8", "a", "-", "b"}}) {
    // The row without a FILE passes because -o alone does not ask for one, unlike -r and -i in the
    // table above.
    SCOPED_TRACE(testing::PrintToString(right));
    EXPECT_EQ(Read(right).error, "");
  }
}

}  // namespace
}  // namespace kaldo
