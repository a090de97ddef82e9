// Files converted on several threads at once, their results handed over in
// the files' order whatever the number of threads.
#pragma once

#include <cstddef>
#include <functional>

#include "app/files/file_report.h"

namespace kaldo {

struct FileJobs {
  std::size_t count = 0;  // the files, numbered from 0
  unsigned threads = 1;
  // Makes the result of a file on a worker thread, given the worker's number
  // (below `threads`) for what each worker keeps of its own.
  std::function<FileResult(std::size_t file, unsigned worker)> work;
  // Takes each result on the calling thread, in the files' order.
  std::function<void(std::size_t file, FileResult& result)> done;
  // Called on the calling thread about ten times a second and after each
  // result taken; false stops the run: no file is started after it, those
  // under way finish (their workers notice a signal themselves), and their
  // results in order up to the first file not started are still taken.
  std::function<bool()> goOn;
};

// Runs them (on the calling thread alone where `threads` is 1); returns how
// many results were taken.
std::size_t RunFileJobs(const FileJobs& jobs);

}  // namespace kaldo
