// The two help screens and the dialogue that asks for the four settings.
#pragma once

#include <string>

namespace kaldo {

void ShowTableFileScreen();
void ShowSyntaxScreen();

struct Settings {
  std::string sourceName, sourceCodeField, destinationName, destinationCodeField;
};
// Ends the program at the first empty answer.
Settings AskSettings();

}  // namespace kaldo
