// Error numbers, their messages, and the location "XXXX:XXXX" of a failing
// call. The program layer reports failures through FatalError (ending.h);
// the names and the console hand theirs up to it as a Failure.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

namespace kaldo {

using ErrorNumber = std::uint16_t;
// The place in the program's code from which a failing operation was called.
using Site = std::source_location;

// Not an error: an ending signal is pending, and the run ends by it.
inline constexpr ErrorNumber kEndingSignal = 0xFFFF;

// A failure handed up to the caller, which ends the run with its report:
// the error number (0: none; kEndingSignal), the place of the call that met
// it, so that the report names that place, and the name of the channel it
// concerns with what was wrong with it (empty for none).
struct Failure {
  Failure() = default;
  Failure(ErrorNumber failed, const Site& at, std::string named = {}, std::string_view what = {})
      : number(failed), site(at), name(std::move(named)), detail(what) {}

  ErrorNumber number = 0;
  Site site;
  std::string name;
  std::string_view detail;
};

// A value, or the failure met in making it.
template <typename T>
struct Checked {
  T value{};
  Failure failure;
};

// The message of an error number; "Unprintable error" for a number without one.
std::string_view ErrorMessageFor(ErrorNumber number);

// "XXXX:XXXX": the number of the source file of the call, then its line, in
// upper-case hex.
std::string FormatLocation(const Site& site);

// The name that a report is about: a channel's name as given, while an open,
// read, write or close of that channel is under way; empty for none. The
// detail says what was wrong with it, where a report tells more than its
// message; empty for none.
std::string_view ReportedName();
std::string_view ReportedDetail();

// Names a channel (and a detail) in the reports raised while it lives; the
// ones outside it come back at its end.
class NamedInReports {
 public:
  explicit NamedInReports(std::string_view name, std::string_view detail = {});
  ~NamedInReports();
  NamedInReports(const NamedInReports&) = delete;
  NamedInReports& operator=(const NamedInReports&) = delete;

 private:
  std::string_view outer_, outerDetail_;
};

}  // namespace kaldo
