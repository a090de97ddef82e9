// kaldo: converts Cyrillic text files between 8-bit character codes.
#include <new>
#include <string>

#include "app/main_flow.h"
#include "app/program_end.h"
#include "base/ending.h"

int main(int argc, char** argv) {
  kaldo::InstallProgramEnd();
  try {
    // The command tail: the arguments joined with single blanks.
    std::string tail;
    for (int i = 1; i < argc; ++i) {
      if (i > 1) tail += ' ';
      tail += argv[i];
    }
    kaldo::RunProgram(tail);
  } catch (const std::bad_alloc&) {
    kaldo::FatalError(14);
  }
}
