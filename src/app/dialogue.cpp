#include "app/dialogue.h"

#include <string_view>

#include "base/ending.h"
#include "ui/console.h"
#include "ui/keyboard.h"

namespace kaldo {
namespace {

// One answer of the dialogue; an empty one ends the program.
std::string Ask(std::string_view prompt) {
  PrintText(prompt, false);
  std::string answer = ReadLineFromKeyboard();
  if (answer.empty()) EndProgram();
  return answer;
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
