// Linked into every test program: the program's own ends (the report of a
// fatal error, the end by a signal ...) are installed before any test runs,
// as main does first thing.
#include "app/program_end.h"

namespace {

const bool gInstalled = [] {
  kaldo::InstallProgramEnd();
  return true;
}();

}  // namespace
