/*
 * Turns error numbers into message texts and call sites into short location codes, and holds the
 * name and detail that the current report is about. Both tables are constant and searched from the
 * front. The name and detail are globals that NamedInReports objects set and put back, so nested
 * objects work as a stack.
 */
#include "base/errors.h"

#include <array>
#include <cstdio>

#include "base/errors_testing.h"

namespace kaldo {

namespace {

struct Message {
  ErrorNumber number;
  std::string_view text;
};
// The order is free, but of a number entered twice only the first text would be found.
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

// The first number of a location: the source file of the call. A file keeps
// its number for good; a new one goes at the end.
constexpr std::array<std::string_view, 57> kSourceFiles{
    "main_flow.cpp", "help_texts.cpp",    "code_tables.cpp", "line_conversion.cpp",
    "latin.cpp",     "table_file.cpp",    "file_channels.cpp", "console.cpp",
    "keyboard.cpp",  "program_end.cpp",   "main.cpp",        "errors.cpp",
    "signals.cpp",   "number_value.cpp",  "plain_output.cpp", "screen_model.cpp",
    "terminal.cpp",  "output_buffer.cpp", "byte_scan.cpp",   "ending.cpp",
    "devices.cpp",   "errno_map.cpp",     "file_names.cpp",  "channel.cpp",
    "block_io.cpp",  "line_reader.cpp",   "line_writer.cpp", "conversion_run.cpp",
    "line_count.cpp",  "code_pages.cpp",    "code_meanings.cpp", "utf8.cpp",
    "char_class.cpp",  "guesser.cpp",       "letter_stats.cpp", "sample_reader.cpp",
    "options.cpp",   "code_names.cpp",    "guess_mode.cpp",  "byte_map.cpp",
    "scan_way.cpp",  "key_decoder.cpp",   "line_editor.cpp", "dialogue.cpp",
    "command_tail.cpp", "glyphs.cpp",   "standard_handles.cpp", "run_channels.cpp",
    "line_guesser.cpp", "file_form_options.cpp", "replacement.cpp", "tree_walk.cpp",
    "source_files.cpp", "file_report.cpp", "file_jobs.cpp", "file_decision.cpp",
    "file_form.cpp",
};

// Views, not copies: the characters belong to whoever made the NamedInReports and must outlive it.
std::string_view gReportedName;
std::string_view gReportedDetail;

}  // namespace

std::string_view ReportedName() { return gReportedName; }

std::string_view ReportedDetail() { return gReportedDetail; }

// The outer pair is saved in the initialisers, before the body overwrites the globals.
NamedInReports::NamedInReports(std::string_view name, std::string_view detail)
    : outer_(gReportedName), outerDetail_(gReportedDetail) {
  gReportedName = name;
  gReportedDetail = detail;
}

// Puts back what was saved at the start, so objects must end in the reverse order of their making,
// as locals in nested scopes do.
NamedInReports::~NamedInReports() {
  gReportedName = outer_;
  gReportedDetail = outerDetail_;
}

// Compares the part after the last slash, or the whole path when it has none, exactly and with
// case. The result is the table index plus one, which leaves 0 free for a file not listed.
unsigned SourceFileNumber(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (std::size_t i = 0; i < kSourceFiles.size(); ++i)
    if (kSourceFiles[i] == base) return static_cast<unsigned>(i + 1);
  return 0;
}

std::string_view ErrorMessageFor(ErrorNumber number) {
  for (const Message& m : kMessages)
    if (m.number == number) return m.text;
  return "Unprintable error";
}

std::string FormatLocation(const Site& site) {
  char text[10];
  std::snprintf(text, sizeof text, "%04X:%04X", SourceFileNumber(site.file_name()) & 0xFFFFu,
                static_cast<unsigned>(site.line()) & 0xFFFFu);
  return text;
}

}  // namespace kaldo
