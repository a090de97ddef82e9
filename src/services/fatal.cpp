/*
 * Ends the program in one of four ways: a fatal error, a normal end, a break or a signal. The
 * first three set gPending and go through RunEndSequence, which closes the channels, may wait for
 * a key, restores the console and exits. A signal is only recorded by its handler; EndIfSignalled
 * later calls EndOnSignal, which does its own clean-up and then raises the signal again.
 */
#include "services/fatal.h"

#include <time.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "services/console.h"
#include "services/file_channels.h"
#include "services/keyboard.h"

namespace kaldo {

// Zero means no signal. The type is one that a signal handler may write safely under the C++
// standard.
volatile std::sig_atomic_t gPendingSignal = 0;

namespace {

enum class Pending { None, Error, Break };
// Read by RunEndSequence to decide on the key prompt, so it must be set before that call.
Pending gPending = Pending::None;

struct Message {
  ErrorNumber number;
  std::string_view text;
};
constexpr std::array kMessages{
    Message{5, "Illegal function call"},   Message{6, "Overflow"},
    Message{13, "Type mismatch"},          Message{14, "Out of string space"},
    Message{24, "Device timeout"},         Message{25, "Device fault"},
    Message{27, "Out of paper"},           Message{52, "Bad file name or number"},
    Message{53, "File not found"},         Message{54, "Bad file mode"},
    Message{55, "File already open"},      Message{57, "Device I/O error"},
    Message{61, "Disk full"},              Message{62, "Input past end of file"},
    Message{64, "Bad file name"},          Message{67, "Too many files"},
    Message{68, "Device unavailable"},     Message{70, "Permission denied"},
    Message{71, "Disk not ready"},         Message{72, "Disk-media error"},
    Message{75, "Path/File access error"}, Message{76, "Path not found"},
};

// The first number of a location: the source file of the call.
constexpr std::array<std::string_view, 11> kSourceFiles{
    "main_flow.cpp", "help_texts.cpp",    "code_tables.cpp", "line_conversion.cpp",
    "latin.cpp",     "table_file.cpp",    "file_channels.cpp", "console.cpp",
    "keyboard.cpp",  "fatal.cpp",         "main.cpp",
};

unsigned SourceFileNumber(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The number is the position in kSourceFiles plus one, so reordering the table changes reported
  // locations. "src/services/fatal.cpp" is cut to "fatal.cpp", at index 9, and gives 10; a name
  // not listed gives 0.
  for (std::size_t i = 0; i < kSourceFiles.size(); ++i)
    if (kSourceFiles[i] == base) return static_cast<unsigned>(i + 1);
  return 0;
}

void Pause100ms() {
  // An interrupted nanosleep stores the remaining time in left, so the loop sleeps only for the
  // rest.
  timespec left{0, 100'000'000};
  while (nanosleep(&left, &left) != 0) EndIfSignalled();
}

void ShowKeyPrompt() {
  DirectLineEnd();
  WriteDirect("Hit any key to return to system");
  FlushConsole();
  Pause100ms();
  // Comes after the pause, so that keys typed before or during it do not answer the prompt.
  DiscardTypedKeys();
  WaitForKey();
  DirectLineEnd();
}

[[noreturn]] void RunEndSequence(int status) {
  CloseAll();
  if (gPending != Pending::None && OutputIsConsole() && InputIsConsole()) ShowKeyPrompt();
  RestoreConsole();
  // _exit runs no destructors or atexit handlers and flushes no stdio buffers, so output must be
  // flushed before this.
  _exit(status);
}

// "XXXX:XXXX": the source file of the call, then its line, in upper-case hex.
std::string FormatLocation(const Site& site) {
  char text[10];
  std::snprintf(text, sizeof text, "%04X:%04X", SourceFileNumber(site.file_name()) & 0xFFFFu,
                static_cast<unsigned>(site.line()) & 0xFFFFu);
  return text;
}

}  // namespace

std::string_view ErrorMessageFor(ErrorNumber number) {
  for (const Message& m : kMessages)
    if (m.number == number) return m.text;
  return "Unprintable error";
}


void FatalError(ErrorNumber number, const Site& site) {
  gPending = Pending::Error;
  DirectLineEnd();
  WriteDirect(ErrorMessageFor(number));
  WriteDirect(" in ");
  WriteDirect("module ");
  WriteDirect("KALDO   ");
  WriteDirect(" at address ");
  WriteDirect(FormatLocation(site));
  DirectLineEnd();
  RunEndSequence(kExitFatal);
}

void EndProgram(int status) {
  gPending = Pending::None;
  RunEndSequence(status);
}

void EndOnBreak() {
  if (InputIsConsole()) DiscardTypedKeys();
  gPending = Pending::Break;
  WriteDirect("*Break*");
  RunEndSequence(kExitBreak);
}

namespace {
extern "C" void RecordSignal(int number) { gPendingSignal = number; }
}  // namespace

void WatchSignals() {
  struct sigaction action {};
  action.sa_handler = RecordSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a blocked read returns and the signal is seen
  for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, &action, nullptr);
  // A closed pipe on standard output loses that output; the run goes on.
  std::signal(SIGPIPE, SIG_IGN);
  // A file-size limit makes the write fail ("Disk full") instead of killing.
  std::signal(SIGXFSZ, SIG_IGN);
}

void EndOnSignal() {
  const int number = gPendingSignal;
  // If the clean-up itself reaches a signal check, this second entry skips it and goes straight to
  // the raise.
  static bool ending = false;
  if (!ending) {
    ending = true;
    gPending = Pending::None;
    CloseAll();
    RestoreConsole();
  }
  // With the default action back, the raise ends the process by the signal itself, which the
  // parent can see. The exit below is the fallback, 143 for SIGTERM (15).
  std::signal(number, SIG_DFL);
  std::raise(number);
  _exit(128 + number);
}

}  // namespace kaldo
