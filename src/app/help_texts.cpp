#include "app/help_texts.h"

namespace kaldo {
void ShowTableFileScreen() {}
void ShowSyntaxScreen() {}
Settings AskSettings() { return {}; }
}  // namespace kaldo
