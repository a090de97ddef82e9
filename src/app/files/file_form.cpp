#include "app/files/file_form.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/files/file_decision.h"
#include "app/files/file_jobs.h"
#include "app/files/file_report.h"
#include "app/main_flow.h"
#include "app/program_end.h"
#include "base/ending.h"
#include "base/signals.h"
#include "base/standard_handles.h"
#include "convert/code_registry.h"
#include "io/plain_output.h"
#include "io/sample_reader.h"
#include "io/files/path_parts.h"
#include "io/files/replacement.h"
#include "io/files/source_files.h"
#include "io/files/tree_walk.h"

namespace kaldo {
namespace {

using Clock = std::chrono::steady_clock;

// The files found, each with where its text goes, and their bytes in all.
struct FoundFiles {
  std::vector<FileTask> tasks;
  std::uint64_t bytes = 0;
};

FileTask Decided(const std::string& path, FileAction action, std::string reason) {
  FileTask task;
  FileResult result;
  result.path = path;
  result.action = action;
  result.reason = std::move(reason);
  task.decided = std::make_unique<FileResult>(std::move(result));
  return task;
}

// The files that the arguments name themselves, by identity.
using FileIdentities = std::set<std::pair<std::uint64_t, std::uint64_t>>;

// The temporary files of a killed run that no run holds: removed (kept by
// a dry run, which names what it would do), each one named on the report;
// never a file that an argument names.
void RemoveLeftovers(const std::vector<std::string>& paths, bool dryRun, const FileIdentities& named,
                     FoundFiles& found) {
  for (const std::string& path : paths) {
    const TreeEntry leftover = WalkTree(path, false).front();
    if (named.contains({leftover.device, leftover.inode})) continue;
    if (dryRun ? IsAbandoned(path) : RemoveIfAbandoned(path))
      found.tasks.push_back(Decided(path, FileAction::kRemoved, "left by a killed run"));
  }
}

Into IntoOf(const FileFormRequest& form) {
  if (form.inPlace) return Into::kInPlace;
  if (!form.outputGiven) return Into::kStandardOutput;
  if (form.recursive || form.files.size() > 1 || IsDirectory(form.output)) return Into::kTree;
  return Into::kOneFile;
}

// What the command line asks for and cannot be: the output directory in a
// source tree, the output the file itself; a message, else none.
std::optional<std::string> RefusedOutput(const FileFormRequest& form, Into into) {
  if (into == Into::kTree) {
    for (const std::string& file : form.files)
      if (IsDirectory(file) && LiesWithin(form.output, file))
        return "the output directory " + form.output + " lies within " + file;
  }
  if (into == Into::kOneFile && SameFile(form.output, form.files.front()))
    return "the output " + form.output + " is the file " + form.files.front();
  return std::nullopt;
}

// The files that the arguments name, in their order, with their
// destinations; a message where the command line asks for what cannot be.
std::optional<std::string> FindFiles(const FileFormRequest& form, const FilePlan& plan, FoundFiles& found) {
  const Into into = plan.into;
  if (std::optional<std::string> refused = RefusedOutput(form, into)) return refused;
  // Leftovers of a killed run: in the output tree, and beside the files
  // named one by one (each directory listed once); a walked tree shows its
  // own.
  std::set<std::string> listed;
  // Each argument as one entry, looked at once ("-" is none).
  std::vector<TreeEntry> arguments;
  FileIdentities named;
  for (const std::string& file : form.files) {
    arguments.push_back(file == "-" ? TreeEntry() : WalkTree(file, false).front());
    if (arguments.back().kind == EntryKind::kRegular) named.insert({arguments.back().device, arguments.back().inode});
  }
  if (into == Into::kTree && IsDirectory(form.output))
    for (const TreeEntry& entry : WalkTree(form.output, true))
      if (entry.kind == EntryKind::kTemporary) RemoveLeftovers({entry.path}, form.dryRun, named, found);
  // A destination in the tree and its source: files of several arguments
  // may land on one name (those of one argument cannot).
  std::unordered_map<std::string, std::string> landed;
  const bool mayMeet = into == Into::kTree && form.files.size() > 1;
  // In place, a file named twice is replaced once: the files by identity
  // (one of several hard links is skipped as such).
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> replaced;
  for (std::size_t argument = 0; argument < form.files.size(); ++argument) {
    const std::string& file = form.files[argument];
    if (file == "-") {
      FileTask task;
      task.entry.path = "-";
      task.standardInput = true;
      found.tasks.push_back(std::move(task));
      continue;
    }
    std::vector<TreeEntry> entries{std::move(arguments[argument])};
    // A directory reached through a link is not walked under -i.
    const bool linkedTree = entries.front().throughLink && entries.front().kind == EntryKind::kDirectory;
    if (form.recursive && !(linkedTree && into == Into::kInPlace)) entries = WalkTree(file, true);
    for (TreeEntry& entry : entries) {
      if (entry.kind == EntryKind::kTemporary) {
        RemoveLeftovers({entry.path}, form.dryRun, named, found);
        continue;
      }
      FileTask task;
      const std::string destination = DestinationOf(entry, plan);
      if (entry.isArgument && (into == Into::kInPlace || into == Into::kOneFile) &&
          listed.emplace(DirectoryPart(destination)).second)
        RemoveLeftovers(TemporariesIn(std::string(DirectoryPart(destination))), form.dryRun, named, found);
      if (linkedTree && into == Into::kInPlace) {
        task = Decided(entry.path, FileAction::kSkipped, "symbolic link");
      } else if (into == Into::kTree && entry.isArgument && entry.kind == EntryKind::kRegular &&
                 SameFile(destination, entry.path)) {
        return "the output " + destination + " is the file " + entry.path + " (-i replaces files)";
      } else if (mayMeet && entry.kind != EntryKind::kDirectory) {
        const auto [first, isNew] = landed.emplace(destination, entry.path);
        if (!isNew) task = Decided(entry.path, FileAction::kFailed, "same name as " + first->second);
      } else if (into == Into::kInPlace && entry.kind == EntryKind::kRegular && entry.links == 1) {
        const auto [first, isNew] = replaced.emplace(std::pair(entry.device, entry.inode), entry.path);
        if (!isNew) task = Decided(entry.path, FileAction::kSkipped, "same file as " + first->second);
      }
      found.bytes += entry.size;
      task.entry = std::move(entry);
      found.tasks.push_back(std::move(task));
    }
  }
  return std::nullopt;
}

// The report as the run goes: lines gathered and written at each pause, the
// progress line of a terminal's standard error erased before them.
struct ReportWriter {
  int descriptor = 1;
  bool tsv = false, quiet = false, progress = false;
  std::string held;
  std::size_t progressWidth = 0;
  Clock::time_point start = Clock::now(), drawn{};
  RunTally tally;
  std::uint64_t filesDone = 0;

  void EraseProgress() {
    if (progressWidth == 0) return;
    WriteReportText(2, "\r" + std::string(progressWidth, ' ') + "\r");
    progressWidth = 0;
  }
  void Flush() {
    if (held.empty()) return;
    EraseProgress();
    WriteReportText(descriptor, held);
    held.clear();
  }
  void Take(const FileResult& result) {
    if (result.interrupted) return;
    Tally(tally, result);
    if (result.action != FileAction::kRemoved) ++filesDone;
    const bool setsStatus = result.action == FileAction::kFailed || result.unconverted;
    if (quiet && !setsStatus) return;
    held += tsv ? TsvLine(result) : ReportLine(result);
    if (held.size() >= 64 * 1024) Flush();
  }
  double Seconds() const { return std::chrono::duration<double>(Clock::now() - start).count(); }
  // At most ten times a second: the lines so far, then the progress line.
  void Pause(std::uint64_t files, std::uint64_t bytes) {
    const Clock::time_point now = Clock::now();
    if (now - drawn < std::chrono::milliseconds(100)) return;
    drawn = now;
    Flush();
    if (!progress) return;
    const std::string line = ProgressLine(filesDone, files, tally.bytesDone, bytes, Seconds());
    const std::size_t width = std::max(line.size(), progressWidth);
    WriteReportText(2, "\r" + line + std::string(width - line.size(), ' ') + "\r");
    progressWidth = width;
  }
};

unsigned ThreadsFor(const FileFormRequest& form, Into into) {
  // Standard output takes the files one after the other.
  if (into == Into::kStandardOutput) return 1;
  return form.jobs > 0 ? form.jobs : std::max(1u, std::thread::hardware_concurrency());
}

[[noreturn]] void RefuseCommandLine(const std::string& message) {
  TellStandardError(message);
  EndProgram(kExitRefused);
}

// A table file that FROM or TO names and that cannot be read makes the
// command line wrong, before any file is touched.
void CheckTableFile(CodeNumber code, const std::string& name) {
  if (code != kTableFileCode) return;
  const ErrorNumber error = ReadSample(name).error;
  if (error != 0) RefuseCommandLine("table file " + name + ": " + std::string(ErrorMessageFor(error)));
}

}  // namespace

void RunFileForm(const FileFormRequest& form) {
  OpenClosedStandardDescriptors();
  WatchEndingSignals();
  AnswerPlainRequest(form.plainRequest);
  if (!form.error.empty()) RefuseCommandLine(form.error);
  if (!form.conversion.guessSource && !form.conversion.guessLines)
    CheckTableFile(form.conversion.sourceCode, form.conversion.sourceTableName);
  CheckTableFile(form.conversion.destinationCode, form.conversion.destinationTableName);
  // Standard output's reader gone ends the run as a signal does.
  WatchBrokenPipe();
  FilePlan plan;
  plan.form = &form;
  plan.into = IntoOf(form);
  FoundFiles found;
  const bool standardInputAlone = form.files.empty() || (form.files.size() == 1 && form.files.front() == "-");
  if (standardInputAlone && plan.into == Into::kTree)
    RefuseCommandLine("-o DIR cannot take standard input: " + form.output + " is a directory");
  if (form.files.empty()) {
    FileTask task;
    task.entry.path = "-";
    task.standardInput = true;
    found.tasks.push_back(std::move(task));
  } else if (const std::optional<std::string> wrong = FindFiles(form, plan, found)) {
    RefuseCommandLine(*wrong);
  }
  // A filter alone: its text on standard output, no report but of what sets
  // the status.
  const bool filter = found.tasks.size() == 1 && found.tasks.front().standardInput;

  ReportWriter report;
  report.descriptor = plan.into == Into::kStandardOutput && !form.dryRun ? 2 : 1;
  report.tsv = form.tsv;
  report.quiet = form.quiet || filter;
  report.progress = !filter && StandardErrorIsTerminal();
  if (form.tsv) report.held = TsvHeader();

  const unsigned threads =
      static_cast<unsigned>(std::min<std::size_t>(ThreadsFor(form, plan.into), std::max<std::size_t>(found.tasks.size(), 1)));
  std::vector<std::unique_ptr<FileWorker>> workers;
  for (unsigned i = 0; i < threads; ++i) workers.push_back(std::make_unique<FileWorker>());
  FileJobs jobs;
  jobs.count = found.tasks.size();
  jobs.threads = threads;
  jobs.work = [&](std::size_t file, unsigned worker) {
    return DecideAndConvert(found.tasks[file], plan, *workers[worker]);
  };
  jobs.done = [&](std::size_t, FileResult& result) { report.Take(result); };
  jobs.goOn = [&] {
    report.Pause(jobs.count, found.bytes);
    return gPendingSignal == 0;
  };
  RunFileJobs(jobs);
  report.Flush();
  report.EraseProgress();
  if (!filter) TellStandardError(SummaryLine(report.tally, report.Seconds()));
  if (gPendingSignal != 0) EndOnSignal();
  EndProgram(report.tally.unconverted ? kExitFatal : kExitNormal);
}

}  // namespace kaldo
