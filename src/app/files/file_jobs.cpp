#include "app/files/file_jobs.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <thread>
#include <vector>

#include "base/signals.h"

namespace kaldo {
namespace {

// What the workers and the calling thread share, under the lock.
struct Queue {
  std::mutex lock;
  std::condition_variable resultMade;
  std::size_t next = 0;   // the first file not started
  bool stopped = false;   // no file is started any more
  std::vector<std::unique_ptr<FileResult>> results;  // made, not taken yet
};

void Work(const FileJobs& jobs, Queue& queue, unsigned worker) {
  // Signals are taken on the calling thread, which ends the run.
  BlockEndingSignals();
  for (;;) {
    std::size_t file = 0;
    {
      const std::lock_guard<std::mutex> held(queue.lock);
      if (queue.stopped || queue.next >= jobs.count) return;
      file = queue.next++;
    }
    FileResult result = jobs.work(file, worker);
    {
      const std::lock_guard<std::mutex> held(queue.lock);
      queue.results[file] = std::make_unique<FileResult>(std::move(result));
    }
    queue.resultMade.notify_one();
  }
}

}  // namespace

std::size_t RunFileJobs(const FileJobs& jobs) {
  // One thread: the calling one, where a signal interrupts a call that
  // waits (a pipe that gives or takes nothing).
  if (jobs.threads <= 1) {
    std::size_t taken = 0;
    for (; taken < jobs.count && jobs.goOn(); ++taken) {
      FileResult result = jobs.work(taken, 0);
      jobs.done(taken, result);
    }
    return taken;
  }
  Queue queue;
  queue.results.resize(jobs.count);
  std::vector<std::thread> workers;
  for (unsigned worker = 0; worker < jobs.threads && worker < jobs.count; ++worker)
    workers.emplace_back(Work, std::cref(jobs), std::ref(queue), worker);
  std::size_t taken = 0;
  std::unique_lock<std::mutex> held(queue.lock);
  for (;;) {
    const std::size_t end = queue.stopped ? queue.next : jobs.count;
    if (taken >= end) break;
    if (!queue.results[taken]) {
      queue.resultMade.wait_for(held, std::chrono::milliseconds(100));
    } else {
      FileResult result = std::move(*queue.results[taken]);
      queue.results[taken].reset();
      held.unlock();
      jobs.done(taken, result);
      ++taken;
      held.lock();
    }
    if (!queue.stopped) {
      held.unlock();
      const bool goOn = jobs.goOn();
      held.lock();
      if (!goOn) queue.stopped = true;
    }
  }
  held.unlock();
  for (std::thread& worker : workers) worker.join();
  return taken;
}

}  // namespace kaldo
