#include "app/files/file_jobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace kaldo {
namespace {

// Later files finish first where earlier ones take longer; the results are
// taken in the files' order all the same, on the calling thread.
TEST(FileJobs, ThreadsHandResultsOverInTheFilesOrder) {
  for (const unsigned threads : {1u, 3u, 8u}) {
    std::vector<std::size_t> order;
    const std::thread::id caller = std::this_thread::get_id();
    FileJobs jobs;
    jobs.count = 40;
    jobs.threads = threads;
    jobs.work = [](std::size_t file, unsigned) {
      std::this_thread::sleep_for(std::chrono::microseconds((40 - file) * 50));
      FileResult result;
      result.path = std::to_string(file);
      return result;
    };
    jobs.done = [&](std::size_t file, FileResult& result) {
      EXPECT_EQ(std::this_thread::get_id(), caller);
      EXPECT_EQ(result.path, std::to_string(file));
      order.push_back(file);
    };
    jobs.goOn = [] { return true; };
    EXPECT_EQ(RunFileJobs(jobs), 40u);
    ASSERT_EQ(order.size(), 40u);
    for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i) << threads << " threads";
  }
}

// Stopped: no file starts after it, and every file started is taken, in
// order, up to the first not started.
TEST(FileJobs, ThreadsStoppedTakeWhatWasStartedAndNothingMore) {
  std::atomic<std::size_t> started{0};
  std::size_t taken = 0;
  FileJobs jobs;
  jobs.count = 1000;
  jobs.threads = 4;
  jobs.work = [&](std::size_t, unsigned) {
    ++started;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return FileResult();
  };
  jobs.done = [&](std::size_t, FileResult&) { ++taken; };
  jobs.goOn = [&] { return taken < 10; };
  EXPECT_EQ(RunFileJobs(jobs), taken);
  EXPECT_EQ(taken, started.load());
  EXPECT_LT(taken, 100u);
}

}  // namespace
}  // namespace kaldo
