// What the end-to-end tests compare a run's stream and files with: the fatal
// report without its location, and where two long byte strings differ.
#pragma once

#include <regex>
#include <string>

#include "support/run_binary.h"

namespace kaldo_test {

// The report without its location, which names a place in the code.
inline std::string WithoutLocation(const std::string& out) {
  return std::regex_replace(out, std::regex("at address [0-9A-F]{4}:[0-9A-F]{4}"), "at address L");
}

inline std::string Report(const std::string& message) {
  return "\r\n" + message + " in module KALDO    at address L\r\n";
}

// Where two long byte strings first differ, and the bytes from a little
// before there: "" when they are equal.
inline std::string FromFirstDifference(const std::string& bytes, const std::string& other) {
  if (bytes == other) return "";
  std::size_t at = 0;
  while (at < bytes.size() && at < other.size() && bytes[at] == other[at]) ++at;
  const std::size_t from = at < 20 ? 0 : at - 20;
  return "byte " + std::to_string(at) + ": " + bytes.substr(from, 60);
}

// A run in the directory.
inline RunOptions In(const TempDir& dir) { return RunOptions{.cwd = dir.Path()}; }

}  // namespace kaldo_test
