#include "words/file_form_options.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "convert/code_tables.h"
#include "words/code_names.h"
#include "words/command_tail.h"

namespace kaldo {
namespace {

enum class Option {
  From, To, Output, Recursive, InPlace, DryRun, Jobs, Quiet, Report, LineFeed, CarriageReturnLineFeed, Strict,
  Codes, Help, Version,
};

// A value of its own (given after "=", attached to the letter or as the next
// argument), none, or one that is only ever attached (-i.orig, --in-place=.orig).
enum class Value { None, Required, AttachedOnly };

struct FileOption {
  char letter;  // '\0': a long name only
  std::string_view name;
  Option option;
  Value value = Value::None;
  bool choosesForm = false;  // the option words that make a command line the file form
};
constexpr FileOption kFileOptions[] = {
    {'f', "from", Option::From, Value::Required, true},
    {'t', "to", Option::To, Value::Required, true},
    {'o', "output", Option::Output, Value::Required, true},
    {'r', "recursive", Option::Recursive, Value::None, true},
    {'i', "in-place", Option::InPlace, Value::AttachedOnly, true},
    {'n', "dry-run", Option::DryRun, Value::None, true},
    {'j', "jobs", Option::Jobs, Value::Required, true},
    {'q', "quiet", Option::Quiet},
    {'\0', "report", Option::Report, Value::Required},
    {'\0', "lf", Option::LineFeed},
    {'\0', "crlf", Option::CarriageReturnLineFeed},
    {'\0', "strict", Option::Strict},
    {'\0', "codes", Option::Codes, Value::Required},
    {'h', "help", Option::Help},
    {'V', "version", Option::Version},
};

const FileOption* OptionOfLetter(char letter) {
  for (const FileOption& known : kFileOptions)
    if (known.letter == letter && letter != '\0') return &known;
  return nullptr;
}

const FileOption* OptionOfName(std::string_view name) {
  for (const FileOption& known : kFileOptions)
    if (known.name == name) return &known;
  return nullptr;
}

constexpr std::string_view kHelpHint = " (see kaldo --help)";
constexpr unsigned kMostJobs = 1024;

// The long name of an argument "--name" or "--name=value".
std::string_view LongName(std::string_view argument) { return argument.substr(2, argument.find('=') - 2); }

bool IsShortOptions(std::string_view argument) { return argument.size() > 1 && argument[0] == '-' && argument[1] != '-'; }

// -j's value: digits, 0 to 1024.
bool ReadJobs(std::string_view value, unsigned& jobs) {
  if (value.empty() || value.size() > 4 || value.find_first_not_of("0123456789") != std::string_view::npos) return false;
  jobs = 0;
  for (const char digit : value) jobs = jobs * 10 + static_cast<unsigned>(digit - '0');
  return jobs <= kMostJobs;
}

// The command line as it is read: the request, and FROM and TO as given.
struct Reading {
  FileFormRequest request;
  std::string from = "auto", to = "utf-8";
  void Fail(std::string message) {
    if (request.error.empty()) request.error = message += kHelpHint;
  }
};

// What an option sets; `spelled` is the option as written, for messages.
void Apply(const FileOption& known, std::string_view spelled, std::string_view value, Reading& reading) {
  FileFormRequest& request = reading.request;
  // A code field of blanks alone is none (the tail would read a table file
  // without a name).
  const bool codeField = known.option == Option::From || known.option == Option::To;
  if (known.value == Value::Required && (codeField ? WithoutOuterBlanks(value) : value).empty()) {
    reading.Fail("option " + std::string(spelled) + " needs a value");
    return;
  }
  switch (known.option) {
    case Option::From: reading.from = value; break;
    case Option::To: reading.to = value; break;
    case Option::Output:
      request.output = value;
      request.outputGiven = true;
      break;
    case Option::Recursive: request.recursive = true; break;
    case Option::InPlace:
      request.inPlace = true;
      request.suffix = value;
      break;
    case Option::DryRun: request.dryRun = true; break;
    case Option::Jobs:
      if (!ReadJobs(value, request.jobs))
        reading.Fail(std::string(spelled) + " needs a number from 1 to " + std::to_string(kMostJobs) + ": " +
                     std::string(value));
      break;
    case Option::Quiet: request.quiet = true; break;
    case Option::Report:
      if (value == "tsv")
        request.tsv = true;
      else
        reading.Fail("--report takes tsv only: " + std::string(value));
      break;
    case Option::LineFeed: request.conversion.lineEnds = LineEnds::LineFeed; break;
    case Option::CarriageReturnLineFeed: request.conversion.lineEnds = LineEnds::CarriageReturnLineFeed; break;
    case Option::Strict: request.conversion.strict = true; break;
    case Option::Codes:
      if (!ReadCodeList(value, request.conversion.guessCodes))
        reading.Fail("--codes needs codes the guess can tell: " + std::string(value));
      break;
    case Option::Help:
    case Option::Version:
      if (request.plainRequest == PlainRequest::None)
        request.plainRequest = known.option == Option::Help ? PlainRequest::Help : PlainRequest::Version;
      break;
  }
}

// "--name", "--name=value" or "--name value"; the index moves past a value
// taken from the next argument.
void ReadLongOption(std::span<char* const> arguments, std::size_t& i, Reading& reading) {
  const std::string_view argument = arguments[i];
  const std::string spelled = "--" + std::string(LongName(argument));
  const FileOption* known = OptionOfName(LongName(argument));
  if (known == nullptr) return reading.Fail("unknown option " + spelled);
  const std::size_t equals = argument.find('=');
  if (equals != std::string_view::npos) {
    if (known->value == Value::None) return reading.Fail("option " + spelled + " takes no value");
    return Apply(*known, spelled, argument.substr(equals + 1), reading);
  }
  if (known->value != Value::Required) return Apply(*known, spelled, {}, reading);
  if (i + 1 == arguments.size()) return reading.Fail("option " + spelled + " needs a value");
  Apply(*known, spelled, arguments[++i], reading);
}

// Letters after one "-": each an option, until one that takes a value, which
// is the rest of the argument or else the next one.
void ReadShortOptions(std::span<char* const> arguments, std::size_t& i, Reading& reading) {
  const std::string_view argument = arguments[i];
  for (std::size_t at = 1; at < argument.size(); ++at) {
    const std::string spelled = {'-', argument[at]};
    const FileOption* known = OptionOfLetter(argument[at]);
    if (known == nullptr) return reading.Fail("unknown option " + spelled);
    const std::string_view rest = argument.substr(at + 1);
    if (known->value == Value::AttachedOnly) return Apply(*known, spelled, rest, reading);
    if (known->value == Value::Required) {
      if (!rest.empty()) return Apply(*known, spelled, rest, reading);
      if (i + 1 == arguments.size()) return reading.Fail("option " + spelled + " needs a value");
      return Apply(*known, spelled, arguments[++i], reading);
    }
    Apply(*known, spelled, {}, reading);
  }
}

// FROM and TO as codes the conversion can use: numbers or names as in the
// command tail, a table file by its name, "auto" or "auto-lines" for FROM.
void ReadCodes(Reading& reading) {
  ConversionRequest& conversion = reading.request.conversion;
  CodeNumber code = 0;
  if (!NamesTheGuess(reading.from) && !NamesTheLineGuess(reading.from)) {
    const std::string shown(WithoutOuterBlanks(reading.from));
    if (ReadCodeNumber(reading.from, code) != 0 || !IsValidSource(code)) {
      reading.Fail(code == kLatinCode ? "code 437 can only be a destination" : "illegal source code " + shown);
      return;
    }
  }
  const bool guessed = NamesTheGuess(reading.to) || NamesTheLineGuess(reading.to);
  if (guessed || ReadCodeNumber(reading.to, code) != 0 || !IsValidDestination(code)) {
    reading.Fail("illegal destination code " + std::string(WithoutOuterBlanks(reading.to)));
    return;
  }
  conversion.sourceCodeField = reading.from;
  conversion.destinationCodeField = reading.to;
  ReadCodeNumbers(conversion);
}

// Where the text goes: the options that need or exclude each other.
void CheckDestinations(Reading& reading) {
  const FileFormRequest& request = reading.request;
  const bool standardInput = std::ranges::find(request.files, "-") != request.files.end();
  if (request.inPlace && request.outputGiven) reading.Fail("-o and -i cannot be given together");
  if (request.recursive && !request.outputGiven && !request.inPlace) reading.Fail("-r needs -o DIR or -i");
  if (request.inPlace && request.files.empty()) reading.Fail("-i needs a FILE");
  if (request.recursive && request.files.empty()) reading.Fail("-r needs a FILE");
  if (request.inPlace && standardInput) reading.Fail("-i cannot replace standard input");
  if (request.outputGiven && (request.recursive || request.files.size() > 1) && standardInput)
    reading.Fail("-o DIR cannot take standard input");
}

}  // namespace

bool ChoosesFileForm(std::span<char* const> arguments) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (argument == "--" || argument == "--guess") return false;
    const FileOption* known = argument.starts_with("--") ? OptionOfName(LongName(argument)) : nullptr;
    if (known != nullptr && !known->choosesForm) {
      // An option word of the tail as well (--codes=1251,8): its value may
      // hold a comma, and one given as the next argument is no option word.
      if (known->value == Value::Required && argument.find('=') == std::string_view::npos) ++i;
      continue;
    }
    if (argument.find(',') != std::string_view::npos) return false;
    if (known != nullptr) return true;
    if (IsShortOptions(argument)) {
      // Letters of options that choose nothing may come first (-qr); any
      // other letter makes the argument no option word (-1).
      for (std::size_t at = 1; at < argument.size(); ++at) {
        const FileOption* letter = OptionOfLetter(argument[at]);
        if (letter == nullptr) break;
        if (letter->choosesForm) return true;
      }
    }
  }
  return false;
}

FileFormRequest ReadFileForm(std::span<char* const> arguments) {
  Reading reading;
  FileFormRequest& request = reading.request;
  request.conversion.lineEnds = LineEnds::AsFound;
  bool ended = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (!ended && argument == "--")
      ended = true;
    else if (!ended && argument.starts_with("--"))
      ReadLongOption(arguments, i, reading);
    else if (!ended && IsShortOptions(argument))
      ReadShortOptions(arguments, i, reading);
    else
      request.files.emplace_back(argument);
  }
  if (request.error.empty()) ReadCodes(reading);
  if (request.error.empty()) CheckDestinations(reading);
  return request;
}

}  // namespace kaldo
