// kaldo: converts Cyrillic text files between character codes.
#include <cstddef>
#include <new>
#include <span>

#include "app/main_flow.h"
#include "app/program_end.h"
#include "base/ending.h"
#include "words/options.h"

int main(int argc, char** argv) {
  kaldo::InstallProgramEnd();
  try {
    // The option words and the command tail: the other arguments joined
    // with single blanks.
    const std::size_t words = argc > 0 ? static_cast<std::size_t>(argc - 1) : 0;
    kaldo::RunProgram(kaldo::ReadCommandLine(std::span<char* const>(argv + (argc > 0), words)));
  } catch (const std::bad_alloc&) {
    kaldo::FatalError(14);
  }
}
