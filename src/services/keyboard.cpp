// Temporary minimal keyboard: lines from redirected standard input.
#include "services/keyboard.h"

#include <unistd.h>

#include "services/console.h"

namespace kaldo {

std::string ReadLineFromKeyboard(const Site& site) {
  std::string line;
  for (;;) {
    // One byte per call, so that what follows the CR stays unread in descriptor 0 until the next
    // call.
    unsigned char b = 0;
    ssize_t n = read(0, &b, 1);
    if (n <= 0) FatalError(62, site);
    if (b == 13) break;
    // LF is dropped, so "A", CR, LF, "B", CR gives "A", then "B".
    if (b == 10) continue;
    line.push_back(static_cast<char>(b));
  }
  PrintText(line, true);
  return line;
}
std::string PollKey() { return {}; }
void DiscardTypedKeys() {}
void WaitForKey() {}

}  // namespace kaldo
