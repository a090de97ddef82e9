// The dialogue that asks for the four settings when the command tail is empty.
#pragma once

#include <string>

namespace kaldo {

struct Settings {
  std::string sourceName, sourceCodeField, destinationName, destinationCodeField;
};
// Ends the program at the first empty answer.
Settings AskSettings();

}  // namespace kaldo
