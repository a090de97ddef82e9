// kaldo: converts Cyrillic text files between character codes.
#include <cstddef>
#include <new>
#include <span>

#include "app/files/file_form.h"
#include "app/main_flow.h"
#include "app/program_end.h"
#include "base/ending.h"
#include "words/file_form_options.h"
#include "words/options.h"

int main(int argc, char** argv) {
  kaldo::InstallProgramEnd();
  try {
    // The file form (-f FROM -t TO FILE...), or the option words and the
    // command tail: the other arguments joined with single blanks.
    const std::size_t words = argc > 0 ? static_cast<std::size_t>(argc - 1) : 0;
    const std::span<char* const> arguments(argv + (argc > 0), words);
    if (kaldo::ChoosesFileForm(arguments)) kaldo::RunFileForm(kaldo::ReadFileForm(arguments));
    kaldo::RunProgram(kaldo::ReadCommandLine(arguments));
  } catch (const std::bad_alloc&) {
    kaldo::FatalError(14);
  }
}
