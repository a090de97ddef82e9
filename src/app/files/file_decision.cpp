#include "app/files/file_decision.h"

#include <cerrno>
#include <optional>
#include <utility>

#include "app/conversion_run.h"
#include "base/errno_map.h"
#include "base/errors.h"
#include "base/standard_handles.h"
#include "convert/code_registry.h"
#include "convert/line_conversion.h"
#include "io/file_channels.h"
#include "io/files/path_parts.h"
#include "io/files/replacement.h"
#include "io/sample_reader.h"
#include "io/files/source_files.h"

namespace kaldo {
namespace {

// The directory of a file written into the output tree (its path always
// holds one).
std::string ParentOf(const std::string& path) { return std::string(DirectoryPart(path)); }

FileResult Skipped(FileResult result, std::string reason, bool unconverted = false) {
  result.action = FileAction::kSkipped;
  result.reason = std::move(reason);
  result.unconverted = unconverted;
  return result;
}

FileResult Failed(FileResult result, const Failure& failure) {
  if (failure.number == kEndingSignal) {
    result.interrupted = true;
    return result;
  }
  result.action = FileAction::kFailed;
  result.reason = std::string(ErrorMessageFor(failure.number));
  if (!failure.detail.empty()) result.reason += " (" + std::string(failure.detail) + ")";
  return result;
}

// The longest line the file's code lets a source line be, in bytes (units
// in UTF-16).
std::size_t LongestLineOf(CodeNumber code, bool told) {
  if (!told || FormOf(code) == CodeForm::kUtf8) return kLongestUtf8Line;
  return kMaxLineLength;
}

// The reason a whole read of the file gives to skip it, before any other:
// binary, a line too long; none for text.
Checked<std::optional<FileResult>> TextReason(const FileResult& result, int handle, bool utf16, std::size_t longest) {
  const Checked<TextScan> scan = ScanText(handle, utf16, longest, result.path);
  if (scan.failure.number != 0) return {{}, scan.failure};
  if (scan.value.binary) return {Skipped(result, "binary"), {}};
  if (scan.value.tooLong) return {Skipped(result, "line too long", true), {}};
  return {};
}

// The source's bytes unchanged into the file of the replacement, which
// then replaces its target.
Failure CopyUnchanged(int handle, const std::string& target, const struct stat& original) {
  Checked<Replacement> replacement = BeginReplacement(target);
  if (replacement.failure.number != 0) return replacement.failure;
  Failure failure = CopyInto(handle, replacement.value);
  if (failure.number == 0) failure = MakeDurable(replacement.value);
  if (failure.number == 0) failure = FinishReplacement(replacement.value, original, {});
  if (failure.number != 0) AbandonReplacement(replacement.value);
  return failure;
}

// A skipped file where the run's text goes: unchanged into an output file
// or tree (binary files too: the tree comes out whole), or onto standard
// output (not a binary one); left alone in place.
FileResult PlaceSkipped(FileResult result, const std::string& destination, const FilePlan& plan, int handle,
                        const struct stat& status) {
  if (plan.form->dryRun) return result;
  Failure failure;
  if (plan.into == Into::kOneFile || plan.into == Into::kTree) {
    // From the start, wherever a conversion stopped reading.
    failure = Rewind(handle, result.path);
    if (failure.number == 0 && plan.into == Into::kTree) failure = MakeDirectories(ParentOf(destination));
    if (failure.number == 0) failure = CopyUnchanged(handle, destination, status);
  } else if (plan.into == Into::kStandardOutput && result.reason != "binary") {
    failure = Rewind(handle, result.path);
    if (failure.number == 0) failure = CopyBytes(handle, StandardHandle(1), {}, result.path);
  }
  return failure.number == 0 ? result : Failed(std::move(result), failure);
}

// The conversion of the open source into the request's destination, with
// its outcome told as the file's result; the channels closed after a
// failure.
// The source is the request's (standard input, or opened by the channel),
// or a second handle on the open file `source`, made here.
FileResult Converted(FileResult result, ConversionRequest& request, FileWorker& worker, int source = -1) {
  if (source >= 0) {
    const Checked<int> second = DuplicateHandle(source, result.path);
    if (second.failure.number != 0) {
      CloseHandle(request.destinationHandle);
      return Failed(std::move(result), second.failure);
    }
    request.sourceHandle = second.value;
  }
  // A told code: the source opened here (standard input was, to be told),
  // so that bytes against the guess still end the conversion.
  if (request.guessSource && !request.sourceIsStandard) {
    if (Failure opened = OpenSource(request, worker.channels.source); opened.number != 0) {
      CloseAtEnd(worker.channels.source);
      CloseHandle(request.destinationHandle);
      return Failed(std::move(result), opened);
    }
  }
  const ConversionOutcome outcome = ConvertFile(request, worker.channels, false);
  if (outcome.failure.number != 0) {
    for (FileChannel* channel : worker.channels.all) CloseAtEnd(*channel);
    if (IsNotText(outcome.failure)) return Skipped(std::move(result), "binary");
    const bool refused = request.strict && outcome.missing.count > 0;
    if (outcome.failure.number == 5 && !refused) return Skipped(std::move(result), "line too long", true);
    result = Failed(std::move(result), outcome.failure);
    // --strict: what the destination lacked, and where.
    if (refused && outcome.failure.name.size() > result.path.size())
      result.reason += outcome.failure.name.substr(result.path.size());
    return result;
  }
  result.action = FileAction::kConverted;
  result.sourceCode = request.sourceCode;
  result.destinationCode = request.destinationCode;
  result.lines = outcome.lines;
  result.missing = outcome.missing.count;
  return result;
}

// A text file converted into a temporary file beside its target, which
// replaces the target once it is whole and durable; a dry run writes
// nowhere.
FileResult ConvertReplacing(FileResult result, const std::string& destination, const FilePlan& plan, ConversionRequest& request,
                            const OpenedFile& file, FileWorker& worker) {
  if (plan.form->dryRun) {
    Checked<int> nowhere = OpenNowhere();
    if (nowhere.failure.number != 0) return Failed(std::move(result), nowhere.failure);
    request.destinationName = request.destinationShown = "/dev/null";
    request.destinationHandle = nowhere.value;
    return Converted(std::move(result), request, worker, file.handle);
  }
  if (plan.into == Into::kTree) {
    if (Failure made = MakeDirectories(ParentOf(destination)); made.number != 0)
      return Failed(std::move(result), made);
  }
  Checked<Replacement> replacement = BeginReplacement(destination);
  if (replacement.failure.number != 0) return Failed(std::move(result), replacement.failure);
  const Checked<int> writing = WritingHandle(replacement.value);
  if (writing.failure.number != 0) {
    AbandonReplacement(replacement.value);
    return Failed(std::move(result), writing.failure);
  }
  request.destinationName = request.destinationShown = replacement.value.temporary;
  request.destinationHandle = writing.value;
  result = Converted(std::move(result), request, worker, file.handle);
  Failure failure;
  if (result.action == FileAction::kConverted) {
    failure = MakeDurable(replacement.value);
    if (failure.number == 0)
      failure = FinishReplacement(replacement.value, file.status, plan.into == Into::kInPlace ? plan.form->suffix : "");
  }
  if (result.action != FileAction::kConverted || failure.number != 0) AbandonReplacement(replacement.value);
  if (failure.number != 0) return Failed(std::move(result), failure);
  // Found binary or with a line too long on the way: as any skipped file.
  if (result.action == FileAction::kSkipped) return PlaceSkipped(std::move(result), destination, plan, file.handle, file.status);
  return result;
}

// The guess's reason to skip a file whose code it told; none where it is
// converted.
std::optional<FileResult> GuessedReason(const FileResult& result, const CodeGuess& guess, CodeNumber into) {
  if (!guess.cyrillic) return Skipped(result, "no Cyrillic text");
  if (guess.code == into) return Skipped(result, "already in " + CodeNamed(into));
  if (guess.unsure) return Skipped(result, "unsure: " + CodeNamed(guess.code) + " or " + CodeNamed(guess.other), true);
  return std::nullopt;
}

// A regular file, open: its code told (or given), then skipped by the first
// rule that holds, or converted.
FileResult DecideOpenFile(FileResult result, const std::string& destination, const FilePlan& plan, const OpenedFile& file,
                          FileWorker& worker) {
  const FileFormRequest& form = *plan.form;
  ConversionRequest request = form.conversion;
  const CodeNumber into = request.destinationCode;
  std::optional<FileResult> skipped;
  // Whether the file's code is known (given, or told with Cyrillic text),
  // and whether it is read as UTF-16.
  bool told = !request.guessSource, utf16 = FormOf(request.sourceCode) == CodeForm::kUtf16;
  if (request.guessSource) {
    const Sample sample = ReadSampleOf(file.handle, result.bytes);
    if (sample.error != 0) return Failed(std::move(result), {sample.error, Site::current(), result.path});
    // A NUL outside UTF-16 tells a binary file before any guess.
    if (sample.bytes.find('\0') != std::string::npos && !IsUtf16(sample.bytes))
      return PlaceSkipped(Skipped(std::move(result), "binary"), destination, plan, file.handle, file.status);
    const CodeGuess guess =
        GuessCode(GuessedBytes(sample.bytes, sample.spread), worker.scratch, request.guessCodes);
    request.sourceCode = guess.code;
    result.sourceCode = guess.cyrillic ? guess.code : 0;
    told = guess.cyrillic;
    utf16 = told ? FormOf(guess.code) == CodeForm::kUtf16 : IsUtf16(sample.bytes);
    skipped = GuessedReason(result, guess, into);
  }
  // Binary data and long lines come before the guess's reasons; standard
  // output is written only once the whole file is known to be text.
  if (skipped || plan.into == Into::kStandardOutput) {
    const Checked<std::optional<FileResult>> reason =
        TextReason(result, file.handle, utf16, LongestLineOf(request.sourceCode, told));
    if (reason.failure.number != 0) return Failed(std::move(result), reason.failure);
    if (reason.value) skipped = reason.value;
  }
  if (skipped) return PlaceSkipped(std::move(*skipped), destination, plan, file.handle, file.status);

  request.sourceName = request.sourceShown = result.path;
  request.refusesNotText = true;
  if (plan.into == Into::kStandardOutput && !form.dryRun) {
    request.destinationName = request.destinationShown = "-";
    request.destinationIsStandard = true;
    return Converted(std::move(result), request, worker, file.handle);
  }
  return ConvertReplacing(std::move(result), destination, plan, request, file, worker);
}

// Standard input onto standard output, or into the file of -o (nowhere in
// a dry run); its code told from its first bytes, which a skipped stream is
// written with, unchanged.
FileResult DecideStandardInput(FileResult result, const FilePlan& plan, FileWorker& worker) {
  ConversionRequest request = plan.form->conversion;
  request.sourceName = request.sourceShown = request.destinationName = request.destinationShown = "-";
  request.sourceIsStandard = true;
  Replacement replacement;
  if (plan.form->dryRun) {
    Checked<int> nowhere = OpenNowhere();
    if (nowhere.failure.number != 0) return Failed(std::move(result), nowhere.failure);
    request.destinationHandle = nowhere.value;
  } else if (plan.into == Into::kOneFile) {
    Checked<Replacement> begun = BeginReplacement(plan.form->output);
    if (begun.failure.number != 0) return Failed(std::move(result), begun.failure);
    replacement = std::move(begun.value);
    const Checked<int> writing = WritingHandle(replacement);
    if (writing.failure.number != 0) {
      AbandonReplacement(replacement);
      return Failed(std::move(result), writing.failure);
    }
    request.destinationName = request.destinationShown = replacement.temporary;
    request.destinationHandle = writing.value;
  } else {
    request.destinationIsStandard = true;
  }
  std::optional<FileResult> skipped;
  if (request.guessSource) {
    FileChannel& source = worker.channels.source;
    Failure failure = OpenSource(request, source);
    const Checked<std::string_view> start =
        failure.number == 0 ? ReadAheadBytes(source, kSampleSize) : Checked<std::string_view>{{}, failure};
    const CodeGuess guess = start.failure.number == 0 ? GuessCode(start.value, worker.scratch, request.guessCodes)
                                                      : CodeGuess();
    request.sourceCode = guess.code;
    if (start.failure.number == 0) skipped = GuessedReason(result, guess, request.destinationCode);
    if (skipped && !plan.form->dryRun) {
      const int into = request.destinationIsStandard ? StandardHandle(1) : request.destinationHandle;
      failure = CopyBytes(StandardHandle(0), into, start.value, "-");
    }
    if (start.failure.number != 0 || skipped) {
      CloseAtEnd(source);
      CloseHandle(request.destinationHandle);
      result = start.failure.number != 0 ? Failed(std::move(result), start.failure)
               : failure.number != 0     ? Failed(std::move(result), failure)
                                         : std::move(*skipped);
    }
  }
  if (!skipped && result.action != FileAction::kFailed) result = Converted(std::move(result), request, worker);
  if (replacement.handle < 0) return result;
  Failure failure;
  if (result.action != FileAction::kFailed && !result.interrupted) {
    failure = MakeDurable(replacement);
    if (failure.number == 0) failure = FinishReplacement(replacement, StatusForNewFile(plan.form->output), "");
  }
  if (result.action == FileAction::kFailed || result.interrupted || failure.number != 0)
    AbandonReplacement(replacement);
  return failure.number == 0 ? result : Failed(std::move(result), failure);
}

}  // namespace

std::string DestinationOf(const TreeEntry& entry, const FilePlan& plan) {
  switch (plan.into) {
    case Into::kTree: return plan.form->output + "/" + entry.relative;
    case Into::kInPlace: return entry.path;
    case Into::kOneFile: return plan.form->output;
    case Into::kStandardOutput: break;
  }
  return {};
}

FileResult DecideAndConvert(const FileTask& task, const FilePlan& plan, FileWorker& worker) {
  if (task.decided) return *task.decided;
  const TreeEntry& entry = task.entry;
  const std::string destination = DestinationOf(entry, plan);
  FileResult result;
  result.path = entry.path;
  result.bytes = entry.size;
  result.destinationCode = plan.form->conversion.destinationCode;
  if (task.standardInput) return DecideStandardInput(std::move(result), plan, worker);
  if (entry.error != 0)
    return Failed(std::move(result), {OpenError(entry.error, false, entry.path), Site::current(), entry.path});
  switch (entry.kind) {
    case EntryKind::kSymbolicLink: {
      if (plan.into != Into::kTree || plan.form->dryRun) return Skipped(std::move(result), "symbolic link");
      Failure made = MakeDirectories(ParentOf(destination));
      if (made.number == 0) made = CopySymbolicLink(entry.path, destination);
      return made.number == 0 ? Skipped(std::move(result), "symbolic link") : Failed(std::move(result), made);
    }
    case EntryKind::kOther: return Skipped(std::move(result), "special file");
    case EntryKind::kDirectory:
      return Failed(std::move(result), {OpenError(EISDIR, false, entry.path), Site::current(), entry.path});
    default: break;
  }
  const FileFormRequest& form = *plan.form;
  if (plan.into == Into::kInPlace) {
    if (entry.throughLink) return Skipped(std::move(result), "symbolic link");
    if (!form.suffix.empty() && entry.path.ends_with(form.suffix)) return Skipped(std::move(result), "backup");
  }
  const Checked<OpenedFile> opened = OpenSourceFile(entry.path, entry.throughLink || entry.isArgument);
  if (opened.failure.number != 0) return Failed(std::move(result), opened.failure);
  const OpenedFile& file = opened.value;
  result.bytes = static_cast<std::uint64_t>(file.status.st_size);
  if (!S_ISREG(file.status.st_mode) || (plan.into == Into::kInPlace && file.status.st_nlink > 1)) {
    CloseHandle(file.handle);
    // Replacing one name of several would split them.
    return Skipped(std::move(result), S_ISREG(file.status.st_mode) ? "hard links" : "special file");
  }
  result = DecideOpenFile(std::move(result), destination, plan, file, worker);
  CloseHandle(file.handle);
  return result;
}

}  // namespace kaldo
