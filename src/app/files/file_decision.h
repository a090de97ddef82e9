// What each file of the file form gets: read, told, converted or skipped,
// and written where the run's text goes, on the thread of one worker.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/files/file_report.h"
#include "app/run_channels.h"
#include "guess/guesser.h"
#include "io/files/tree_walk.h"
#include "words/file_form_options.h"

namespace kaldo {

// Where the text of the run goes.
enum class Into : std::uint8_t {
  kStandardOutput,  // each file one after the other
  kOneFile,         // -o OUT with one file
  kTree,            // -o DIR: each file under its path there
  kInPlace,         // -i: each file replaced
};

struct FilePlan {
  const FileFormRequest* form = nullptr;
  Into into = Into::kStandardOutput;
};

struct FileTask {
  TreeEntry entry;
  bool standardInput = false;
  std::unique_ptr<FileResult> decided;  // decided while the files were found
};

// What a worker keeps from file to file: its channels and blocks, and the
// guess's counts.
struct FileWorker {
  RunChannels channels;
  GuessScratch scratch;
};

// The file that the entry's text is written to (none onto standard output).
std::string DestinationOf(const TreeEntry& entry, const FilePlan& plan);

// The file's result; `interrupted` where an ending signal stopped it (its
// temporary file removed, the file left as it was).
FileResult DecideAndConvert(const FileTask& task, const FilePlan& plan, FileWorker& worker);

}  // namespace kaldo
