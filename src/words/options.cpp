/*
 * Sorts the arguments of a command line into option words and the command tail in one pass from
 * left to right. ReadCommandLine has each argument classified against a fixed table, then either
 * stores what the option sets or joins the argument to the tail. Nothing stops at a mistake: it
 * sets unknownOption and reading goes on, so the caller has to look at that flag. The guess option
 * ends the pass, since what follows it is taken as files unread.
 */
#include "words/options.h"

#include <string_view>

#include "base/ascii.h"
#include "guess/guesser.h"
#include "words/code_names.h"

namespace kaldo {
namespace {

enum class Option { LineFeed, CarriageReturnLineFeed, Help, Version, Quiet, Strict, Guess, Codes, Lines };

// A known option word; one that takes a value has it after "=" in the same
// argument or as the next argument, whatever that holds.
struct OptionWord {
  std::string_view word;
  Option option;
  bool takesValue = false;
};
constexpr OptionWord kOptionWords[] = {
    {"--lf", Option::LineFeed},  {"--crlf", Option::CarriageReturnLineFeed},
    {"--help", Option::Help},    {"--version", Option::Version},
    {"--quiet", Option::Quiet},  {"-q", Option::Quiet},
    {"--strict", Option::Strict}, {"--guess", Option::Guess},
    {"--codes", Option::Codes, true}, {"--lines", Option::Lines},
};

const OptionWord* FindOptionWord(std::string_view word) {
  for (const OptionWord& known : kOptionWords)
    if (known.word == word) return &known;
  return nullptr;
}

// An argument read as an option word: whether it is one, the known option it
// names (none: an unknown option word), and whether its value came after "=".
struct OptionArgument {
  bool isOption = false;
  const OptionWord* known = nullptr;
  bool valueGiven = false;
};

// The form with "=" is tried before the comma test, so "--codes=1251,8" is an option although it
// holds a comma. "--lf=x" fails that first step, as --lf takes no value, and ends as an unknown
// option word; "--a,1" and "-x" are left to the tail.
OptionArgument ReadOptionArgument(std::string_view argument) {
  if (const std::size_t equals = argument.find('='); equals != std::string_view::npos) {
    const OptionWord* known = FindOptionWord(argument.substr(0, equals));
    if (known != nullptr && known->takesValue) return {true, known, true};
  }
  if (const OptionWord* known = FindOptionWord(argument)) return {true, known, false};
  if (argument.starts_with("--") && argument.find(',') == std::string_view::npos) return {true, nullptr, false};
  return {};
}

// What an option other than --guess sets, with its value.
void Apply(Option option, std::string_view value, CommandLine& line) {
  switch (option) {
    case Option::LineFeed: line.lineEnds = LineEnds::LineFeed; break;
    case Option::CarriageReturnLineFeed: line.lineEnds = LineEnds::CarriageReturnLineFeed; break;
    case Option::Help:
    case Option::Version:
      if (line.plainRequest == PlainRequest::None)
        line.plainRequest = option == Option::Help ? PlainRequest::Help : PlainRequest::Version;
      break;
    case Option::Quiet: line.quiet = true; break;
    case Option::Strict: line.strict = true; break;
    case Option::Lines: line.lines = true; break;
    case Option::Codes:
      if (!ReadCodeList(value, line.guessCodes)) line.unknownOption = true;
      break;
    case Option::Guess: break;
  }
}

}  // namespace

// Clearing first makes a later list replace an earlier one. On false, the codes read before the
// bad item stay in the vector.
bool ReadCodeList(std::string_view list, std::vector<CodeNumber>& codes) {
  codes.clear();
  for (;;) {
    const std::size_t comma = list.find(',');
    const std::string_view item = WithoutOuterBlanks(list.substr(0, comma));
    std::optional<CodeNumber> code = CodeOfName(item);
    // At most four digits keep the number at 9999 or below, so neither stoi nor the cast can
    // overflow; a sign is refused.
    if (!code && !item.empty() && item.size() <= 4 && item.find_first_not_of("0123456789") == std::string_view::npos)
      code = static_cast<CodeNumber>(std::stoi(std::string(item)));
    if (!code || !CanBeGuessed(*code)) return false;
    codes.push_back(*code);
    if (comma == std::string_view::npos) return true;
    list.remove_prefix(comma + 1);
  }
}

CommandLine ReadCommandLine(std::span<char* const> arguments) {
  CommandLine line;
  bool ended = false, tailSeen = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (!ended && argument == "--") {
      ended = true;
      continue;
    }
    const OptionArgument read = ended ? OptionArgument() : ReadOptionArgument(argument);
    if (!read.isOption) {
      // The flag, not an empty tail, decides on the blank: the arguments "" and "a" give " a".
      if (tailSeen) line.tail += ' ';
      line.tail += argument;
      tailSeen = true;
    } else if (read.known == nullptr) {
      line.unknownOption = true;
    } else if (read.known->option == Option::Guess) {
      // Returning here skips the check after the loop, which is how --lines given before --guess
      // is accepted.
      line.unknownOption = line.unknownOption || tailSeen;
      line.guess = true;
      line.files.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1, arguments.end());
      return line;
    } else {
      // A value not given after "=" is the next argument.
      std::string_view value;
      if (read.valueGiven) {
        value = argument.substr(argument.find('=') + 1);
      } else if (read.known->takesValue) {
        // Stepping the index takes the next argument as the value unseen, even if it is "--" or
        // another option word.
        if (++i == arguments.size()) {
          line.unknownOption = true;
          continue;
        }
        value = arguments[i];
      }
      Apply(read.known->option, value, line);
    }
  }
  line.unknownOption = line.unknownOption || line.lines;
  return line;
}

}  // namespace kaldo
