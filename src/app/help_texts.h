// The banner, the two help screens and the text of --help.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kaldo {

inline constexpr std::string_view kBanner = "KALDO CODEPAGE CONVERTER VER " KALDO_VERSION;

// The screen cleared, the banner and an empty line.
void ShowBanner();
void ShowTableFileScreen();
void ShowSyntaxScreen();
// The lines of the syntax screen.
std::span<const std::string_view> SyntaxScreenLines();
// What --help adds after them: the options, the codes beyond the syntax
// screen's, the code names and "-", in lines ended by LF.
std::string LinuxHelpText();

}  // namespace kaldo
