/*
 * Looks up a name's first four characters, upper-cased, in a fixed table of device records. The
 * result points into that table, so it stays valid for the whole run and is not to be freed.
 */
#include "names/devices.h"

#include <string>

#include "base/ascii.h"

namespace kaldo {
namespace {

// (A plain array: GCC puts a std::array of deduced size in writable data.)
constexpr Device kNamedDevices[] = {
    Device{"KYBD", "", true, Input::kKeyboard, Output::kNone, ""},
    Device{"SCRN", "", true, Input::kNone, Output::kScreen, "\r"},
    Device{"CONS", "", true, Input::kNone, Output::kConsole, "\r\n"},
    Device{"COM1", "/dev/ttyS0", true, Input::kDevice, Output::kHandle, "\r"},
    Device{"COM2", "/dev/ttyS1", true, Input::kDevice, Output::kHandle, "\r"},
    Device{"LPT1", "/dev/lp0", true, Input::kNone, Output::kHandle, "\r\n"},
    Device{"LPT2", "/dev/lp1", true, Input::kNone, Output::kHandle, "\r\n"},
    Device{"LPT3", "/dev/lp2", true, Input::kNone, Output::kHandle, "\r\n"},
    Device{"PIPE", "", false, Input::kNone, Output::kNone, ""},
};

}  // namespace

const Device* FindNamedDevice(std::string_view name) {
  // The length test comes first so that name[4] exists: "COM1" is no device, "com1:x" is.
  if (name.size() < 5 || name[4] != ':') return nullptr;
  const std::string prefix = UpperCased(name.substr(0, 4));
  // "PIPE:" is found too, with present false.
  for (const Device& named : kNamedDevices)
    if (named.name.view() == prefix) return &named;
  return nullptr;
}

}  // namespace kaldo
