// Temporary minimal console: the redirected stream only.
#include "services/console.h"

#include <unistd.h>

#include <string>

namespace kaldo {
namespace {
std::string gOut;
int gColumn = 1;
void Emit(std::string_view b) { gOut.append(b); }
}  // namespace

void OpenConsole() {}
void RestoreConsole() { FlushConsole(); }
void ClearScreen() {}
void MoveCursor(int row, int column, const Site& site) {
  if (row < 0 || row > 255 || column < 0 || column > 255 || row == 0 || row > 25 || column == 0 || column > 80)
    FatalError(5, site);
}
void PutByte(unsigned char byte) {
  if (byte == 10 || byte == 13) { Emit("\r\n"); gColumn = 1; return; }
  gOut.push_back(static_cast<char>(byte));
  ++gColumn;
}
void LineEnd() { Emit("\r\n"); gColumn = 1; }
void PrintText(std::string_view text, bool lineEnd) {
  if (gColumn != 1 && (static_cast<int>(text.size()) > 80 - gColumn + 1 || gColumn > 81)) LineEnd();
  for (char c : text) PutByte(static_cast<unsigned char>(c));
  if (lineEnd) LineEnd();
}
void PrintNumber(std::int16_t value, bool lineEnd) {
  std::string item = value < 0 ? "-" : " ";
  item += std::to_string(value < 0 ? -static_cast<int>(value) : value);
  item += ' ';
  PrintText(item, lineEnd);
}
void Bell() { WriteDirect("\a"); }
void WriteDirect(std::string_view bytes) { Emit(bytes); }
void DirectLineEnd() { WriteDirect("\r\n"); }
void CursorLeft() {}
void ShowCursor(CursorShape) {}
void HideCursor() {}
void ToggleKeyLine() {}
void SetEchoState(EchoState) {}
bool OutputIsConsole() { return false; }
bool InputIsConsole() { return false; }
int ScreenWidth() { return 80; }
int ScreenHeight() { return 25; }
int CursorRow() { return 1; }
int CursorColumn() { return gColumn; }
void FlushConsole() {
  if (!gOut.empty()) {
    ssize_t n = write(1, gOut.data(), gOut.size());
    (void)n;
    gOut.clear();
  }
}
}  // namespace kaldo
