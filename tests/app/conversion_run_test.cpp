// One conversion as a function: it gives the same bytes each time it runs in
// a process, and conversions of different files on several threads at once
// give each what it gives alone.
#include "app/conversion_run.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "convert/code_tables.h"
#include "io/file_channels.h"
#include "support/run_binary.h"

namespace kaldo {
namespace {

using kaldo_test::ReadFile;
using kaldo_test::TempDir;

ConversionRequest Request(const std::string& source, CodeNumber from, const std::string& destination,
                          CodeNumber to, LineEnds lineEnds = LineEnds::Unchanged) {
  ConversionRequest request;
  request.sourceName = request.sourceShown = source;
  request.destinationName = request.destinationShown = destination;
  request.sourceCode = from;
  request.destinationCode = to;
  request.lineEnds = lineEnds;
  return request;
}

// What a run leaves: its outcome, and the destination's bytes once its
// channels are closed as the end of the program closes them.
struct RunResult {
  std::uint64_t lines = 0;
  ErrorNumber error = 0;
  unsigned line = 0;
  std::string name;
  std::string bytes;
  std::size_t missing = 0;  // the "?" written for what the destination lacks
};

RunResult ConvertAndClose(const ConversionRequest& request, RunChannels& channels) {
  const ConversionOutcome outcome = ConvertFile(request, channels, false);
  for (FileChannel* channel : channels.all) {
    CloseAtEnd(*channel);
    RemoveIfEmptyNewFile(*channel);
  }
  const bool device = request.destinationName.starts_with("/dev/");
  return {outcome.lines, outcome.failure.number, static_cast<unsigned>(outcome.failure.site.line()),
          outcome.failure.name, device ? "" : ReadFile(request.destinationName), outcome.missing.count};
}

void ExpectSame(const RunResult& got, const RunResult& expected) {
  EXPECT_EQ(got.lines, expected.lines);
  EXPECT_EQ(got.error, expected.error);
  EXPECT_EQ(got.line, expected.line);
  EXPECT_EQ(got.name, expected.name);
  EXPECT_EQ(got.bytes, expected.bytes);
  EXPECT_EQ(got.missing, expected.missing);
}

// Lines of every byte but the line-end ones, over several blocks.
std::string Lines(std::size_t count, std::string_view lineEnd) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t byte = 0x20 + i % 7; byte < 0x100; byte += 3) text += static_cast<char>(byte);
    text += lineEnd;
  }
  return text;
}

TEST(ConvertFile, RunsTwiceInOneProcessWithTheBytesOfTheProgram) {
  TempDir dir;
  dir.Write("in.txt", Lines(3000, "\r\n") + "last line without an end");
  ASSERT_EQ(kaldo_test::RunKaldo({"in.txt,1,program.txt,1250"}, {.cwd = dir.Path()}).status, 0);
  const std::string program = dir.Read("program.txt");

  RunChannels channels;
  for (const char* name : {"first.txt", "second.txt"}) {
    SCOPED_TRACE(name);
    const RunResult run = ConvertAndClose(Request(dir.Path("in.txt"), 1, dir.Path(name), 1250), channels);
    EXPECT_EQ(run.error, 0);
    EXPECT_EQ(run.lines, 3001u);
    EXPECT_EQ(run.bytes, program);
  }
}

TEST(ConvertFile, ThreadsConvertingDifferentFilesAtOnceGetWhatEachGetsAlone) {
  TempDir dir;
  dir.Write("crlf.txt", Lines(5000, "\r\n"));
  dir.Write("lf.txt", Lines(4000, "\n"));
  dir.Write("cr.txt", Lines(200, "\r") + std::string("\x1A\0\x1A", 3));
  dir.Write("utf8.txt",
            "\xEF\xBB\xBF" + std::string(300, ' ') + "\xD0\x9F\xD1\x80\xD0\xB8\r\n\xD0\xBC\xD0\xB8\xD1\x80\r\n");
  dir.Write("mixed.txt", Lines(700, "\r\n") + Lines(700, "\n") + std::string("A\0B\r\n", 5));
  dir.Write("table.tab", std::string(TableFor(1).substr(1)));
  std::string utf16 = "\xFF\xFE";
  for (int i = 0; i < 3000; ++i) utf16 += std::string("\x1F\x04\x40\x04\x38\x04 \0\r\0\n\0", 12);
  dir.Write("utf16.txt", utf16);
  const auto source = [&](const char* name) { return dir.Path(name); };
  // The destinations of one round, by their round's name.
  const auto requests = [&](const std::string& round) {
    const auto destination = [&](int i) { return dir.Path(round + "-" + std::to_string(i) + ".txt"); };
    std::vector<ConversionRequest> made = {
        Request(source("crlf.txt"), 1, destination(0), 1250),
        Request(source("lf.txt"), 4, destination(1), 8, LineEnds::LineFeed),
        Request(source("cr.txt"), 850, destination(2), 437),
        Request(source("utf8.txt"), kUtf8Code, destination(3), 1),
        Request(source("mixed.txt"), 6, destination(4), kUtf8Code, LineEnds::CarriageReturnLineFeed),
        Request(source("utf16.txt"), kUtf16Code, destination(5), 852),
        Request(source("crlf.txt"), 0, destination(6), kUtf16Code),
        // A device that takes nothing: the last block fails at the close.
        Request(source("crlf.txt"), 1250, "/dev/full", 1),
    };
    made[6].sourceTableName = dir.Path("table.tab");
    return made;
  };

  std::vector<RunResult> alone;
  for (const ConversionRequest& request : requests("alone")) {
    RunChannels channels;
    alone.push_back(ConvertAndClose(request, channels));
  }
  EXPECT_EQ(alone[0].lines, 5000u);
  EXPECT_EQ(alone[2].lines, 200u);
  EXPECT_EQ(alone[5].lines, 3000u);
  EXPECT_EQ(alone[7].error, 57);
  EXPECT_EQ(alone[7].name, "/dev/full");
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(alone[i].error, 0) << i;

  for (int round = 0; round < 3; ++round) {
    const std::vector<ConversionRequest> asked = requests("round" + std::to_string(round));
    std::vector<RunResult> got(asked.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < asked.size(); ++i)
      threads.emplace_back([&, i] {
        RunChannels channels;
        got[i] = ConvertAndClose(asked[i], channels);
      });
    for (std::thread& thread : threads) thread.join();
    for (std::size_t i = 0; i < asked.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "round " << round << ", conversion " << i);
      ExpectSame(got[i], alone[i]);
    }
  }
}

}  // namespace
}  // namespace kaldo
