// Custom table files: 76 bytes that define code number 0.
#pragma once

#include <string>
#include <string_view>

#include "services/errors.h"

namespace kaldo {

// Reads the file on channel 3: "?" and its first 76 bytes, 77 bytes in all.
std::string LoadTableFile(std::string_view name, const Site& site = Site::current());

}  // namespace kaldo
