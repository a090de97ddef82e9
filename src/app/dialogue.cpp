#include "app/dialogue.h"

#include <string_view>
#include <utility>

#include "base/ending.h"
#include "ui/console.h"
#include "ui/keyboard.h"

namespace kaldo {
namespace {

// One answer of the dialogue; an empty one ends the program, and so does a
// line that was not accepted.
std::string Ask(std::string_view prompt) {
  PrintText(prompt, false);
  TypedLine answer = ReadLineFromKeyboard();
  switch (answer.outcome) {
    case TypedLine::Outcome::Failed: EndIfFailed(answer.failure); break;
    case TypedLine::Outcome::Break: EndOnBreak();
    case TypedLine::Outcome::Signalled: EndOnSignal();
    case TypedLine::Outcome::Accepted: break;
  }
  if (answer.line.empty()) EndProgram();
  return std::move(answer.line);
}

}  // namespace

Settings AskSettings() {
  Settings settings;
  settings.sourceName = Ask("SOURCE FILENAME:");
  settings.sourceCodeField = Ask("SOURCE CODEPAGE:");
  settings.destinationName = Ask("DESTINATION FILENAME:");
  settings.destinationCodeField = Ask("DESTINATION CODEPAGE:");
  return settings;
}

}  // namespace kaldo
