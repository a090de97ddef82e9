/*
 * Splits the arguments in two steps: one loop takes the leading option words, a second joins what
 * is left into the tail.
 */
#include "words/options.h"

#include <string_view>

namespace kaldo {

CommandLine ReadCommandLine(std::span<char* const> arguments) {
  CommandLine line;
  std::size_t first = 0;
  for (; first < arguments.size(); ++first) {
    const std::string_view word = arguments[first];
    // The comma test comes first, so "--lf,x" sets no option and already begins the tail.
    if (!word.starts_with("--") || word.find(',') != std::string_view::npos) break;
    if (word == "--") {
      // Steps past the "--" itself, which would otherwise open the tail.
      ++first;
      break;
    }
    if (word == "--guess") {
      line.guess = true;
      line.files.assign(arguments.begin() + static_cast<std::ptrdiff_t>(first) + 1, arguments.end());
      return line;
    }
    if (word == "--lf") {
      line.lineEnds = LineEnds::LineFeed;
    } else if (word == "--crlf") {
      line.lineEnds = LineEnds::CarriageReturnLineFeed;
    } else if (word == "--help" || word == "--version") {
      if (line.plainRequest == PlainRequest::None)
        line.plainRequest = word == "--help" ? PlainRequest::Help : PlainRequest::Version;
    } else {
      // Reading goes on, so options after an unknown one still count.
      line.unknownOption = true;
    }
  }
  for (std::size_t i = first; i < arguments.size(); ++i) {
    if (i > first) line.tail += ' ';
    line.tail += arguments[i];
  }
  return line;
}

}  // namespace kaldo
