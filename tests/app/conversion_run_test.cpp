// One conversion as a function: it gives the same bytes each time it runs in
// a process, and conversions of different files on several threads at once
// give each what it gives alone.
#include "app/conversion_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "convert/code_tables.h"
#include "io/block_size.h"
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

// A large file written while a regular file is read goes out block by block
// on a writer thread; read from a pipe, the same conversion writes its blocks
// itself. Both give the same bytes and counts, an existing longer file cut to
// the new text: mapped, into UTF-8 (the forms cut at the blocks' ends), and
// with LF ends (the CRs dropped in the blocks).
TEST(ConvertFile, ThreadsWritingTheBlocksGiveWhatOneThreadGives) {
  TempDir dir;
  std::string text;
  for (std::size_t part = 1; part <= 40; ++part) text += Lines(part * 20, "\r\n") + std::string(30000, '\xE0') + "\r\n";
  dir.Write("in.txt", text);
  const struct {
    CodeNumber from, to;
    LineEnds lineEnds;
  } cases[] = {{1251, 866, LineEnds::Unchanged}, {1251, kUtf8Code, LineEnds::Unchanged}, {866, 1251, LineEnds::LineFeed}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    std::thread feeder([&] {
      for (std::size_t at = 0; at < text.size();) {
        const ssize_t written = write(pipeEnds[1], text.data() + at, text.size() - at);
        if (written <= 0) break;
        at += static_cast<std::size_t>(written);
      }
      close(pipeEnds[1]);
    });
    ConversionRequest piped = Request("in.txt", c.from, dir.Path("piped.txt"), c.to, c.lineEnds);
    piped.sourceHandle = pipeEnds[0];
    RunChannels one;
    const RunResult alone = ConvertAndClose(piped, one);
    feeder.join();
    ASSERT_EQ(alone.error, 0);
    ASSERT_GT(alone.bytes.size(), 20 * kBlockSize);

    dir.Write("threads.txt", std::string(alone.bytes.size() + 3 * kBlockSize, 'o'));
    RunChannels two;
    ExpectSame(ConvertAndClose(Request(dir.Path("in.txt"), c.from, dir.Path("threads.txt"), c.to, c.lineEnds), two),
               alone);
  }
}

// A source of lines each with its own end ("" for none), in the bytes of its
// code: 8-bit text as it stands, UTF-16 as little-endian units of the UTF-8
// given.
struct EndedLine {
  std::string text;
  std::string end;
};

std::string Units(std::string_view utf8) {
  std::string units;
  for (std::size_t at = 0; at < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[at]);
    unsigned point = lead;
    std::size_t length = 1;
    if (lead >= 0xE0) {
      point = lead & 0x0Fu;
      length = 3;
    } else if (lead >= 0xC0) {
      point = lead & 0x1Fu;
      length = 2;
    }
    for (std::size_t i = 1; i < length; ++i) point = point << 6 | (static_cast<unsigned char>(utf8[at + i]) & 0x3Fu);
    units += static_cast<char>(point & 0xFFu);
    units += static_cast<char>(point >> 8);
    at += length;
  }
  return units;
}

std::string Joined(const std::vector<EndedLine>& lines, bool units, const std::string* end = nullptr) {
  std::string bytes = units ? "\xFF\xFE" : "";
  for (const EndedLine& line : lines) {
    bytes += units ? Units(line.text) : line.text;
    bytes += units ? Units(end != nullptr ? *end : line.end) : end != nullptr ? *end : line.end;
  }
  return bytes;
}

// The converted lines of a run whose every line ended with CR LF (the units
// of CR LF into UTF-16, its byte order mark dropped).
std::vector<std::string> SplitCrLf(std::string bytes, bool units) {
  const std::string crLf = units ? std::string("\r\0\n\0", 4) : "\r\n";
  if (units) bytes.erase(0, 2);
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t end = bytes.find(crLf, at);
    while (units && end != std::string::npos && end % 2 != 0) end = bytes.find(crLf, end + 1);
    lines.push_back(bytes.substr(at, end - at));
    at = end + crLf.size();
  }
  return lines;
}

// The lines of `converted` each followed by the one of `ends` of its place
// (as units into UTF-16).
std::string WithEnds(const std::vector<std::string>& converted, const std::vector<std::string>& ends, bool units) {
  std::string bytes = units ? "\xFF\xFE" : "";
  for (std::size_t i = 0; i < converted.size(); ++i) bytes += converted[i] + (units ? Units(ends[i]) : ends[i]);
  return bytes;
}

// Lines of every end, empty ones among them (LF CR ends two lines), lines
// ended by CR LF and by LF alone in a row (runs of plain lines), a last line
// without an end; `repeats` times with lines of up to 3 x `width` bytes, so
// that long ones cross block ends.
std::vector<EndedLine> MixedLines(const std::vector<std::string>& words, std::size_t repeats, std::size_t width) {
  static const char* const kEnds[] = {"\r\n", "\n", "\r\n", "\n", "\n", "\r", "\r\n", "\r", "\n", "\r", "\n"};
  std::vector<EndedLine> lines;
  for (std::size_t r = 0; r < repeats; ++r)
    for (std::size_t i = 0; i < std::size(kEnds); ++i) {
      std::string text;
      if (i != 5 && i != 9)
        while (text.size() < width * (1 + (r + i) % 3)) text += words[(r + i) % words.size()] + " ";
      lines.push_back({text, kEnds[i]});
    }
  lines.push_back({words.front(), ""});
  return lines;
}

struct AsFoundCase {
  const char* name;
  CodeNumber from, to;
  std::vector<std::string> words;  // UTF-8 for a UTF-8 or UTF-16 source, else bytes of the source's code
  std::size_t repeats = 3, width = 8;
};

TEST(ConvertFile, LineEndsAsFoundKeepEachLinesEndAndTheOthersWriteTheirOwn) {
  const std::vector<std::string> cp1251 = {"\xCF\xF0\xE8\xE2\xE5\xF2", "\xEC\xE8\xF0", "abc", "\xB8\xE6\x85"};
  const std::vector<std::string> utf8 = {"Привет", "мир", "abc", "ёж…"};
  const std::vector<std::string> cp850 = {"\xA0\xE1\x82", "\x9C\xA8", "abc"};
  const std::vector<AsFoundCase> cases = {
      {"8-bit map", 1251, 850, cp1251},
      {"into UTF-8", 1251, kUtf8Code, cp1251},
      {"from UTF-8", kUtf8Code, 1251, utf8},
      {"UTF-8 into UTF-8", kUtf8Code, kUtf8Code, utf8},
      {"into UTF-16", 1251, kUtf16Code, cp1251},
      {"from UTF-16", kUtf16Code, 1251, utf8},
      {"UTF-8 into UTF-16", kUtf8Code, kUtf16Code, utf8},
      {"Latin transliteration", 850, kLatinCode, cp850},
      {"8-bit map over blocks", 1251, 850, cp1251, 300, 200},
      {"into UTF-8 over blocks", 1251, kUtf8Code, cp1251, 300, 200},
      {"into UTF-16 over blocks", 1251, kUtf16Code, cp1251, 300, 200},
      {"from UTF-16 over blocks", kUtf16Code, 1251, utf8, 300, 200},
  };
  TempDir dir;
  for (const AsFoundCase& c : cases) {
    SCOPED_TRACE(c.name);
    const bool fromUnits = c.from == kUtf16Code, intoUnits = c.to == kUtf16Code;
    const std::vector<EndedLine> lines = MixedLines(c.words, c.repeats, c.width);
    const std::string crLf = "\r\n";
    dir.Write("found.txt", Joined(lines, fromUnits));
    dir.Write("crlf.txt", Joined(lines, fromUnits, &crLf));
    RunChannels channels;
    const RunResult reference =
        ConvertAndClose(Request(dir.Path("crlf.txt"), c.from, dir.Path("reference.txt"), c.to), channels);
    ASSERT_EQ(reference.error, 0);
    const std::vector<std::string> converted = SplitCrLf(reference.bytes, intoUnits);
    ASSERT_EQ(converted.size(), lines.size());
    std::vector<std::string> ends;
    for (const EndedLine& line : lines) ends.push_back(line.end);

    const RunResult found = ConvertAndClose(
        Request(dir.Path("found.txt"), c.from, dir.Path("out.txt"), c.to, LineEnds::AsFound), channels);
    EXPECT_EQ(found.error, 0);
    EXPECT_EQ(found.lines, lines.size());
    EXPECT_EQ(found.bytes, WithEnds(converted, ends, intoUnits));
    if (c.from == kUtf8Code && c.to == kUtf8Code) {
      EXPECT_EQ(found.bytes, Joined(lines, false));
    }

    // --lf and --crlf: every line, the last one too, with LF or CR LF.
    for (const auto& [asked, end] : {std::pair{LineEnds::LineFeed, "\n"}, {LineEnds::CarriageReturnLineFeed, "\r\n"}}) {
      const RunResult fixed =
          ConvertAndClose(Request(dir.Path("found.txt"), c.from, dir.Path("out.txt"), c.to, asked), channels);
      EXPECT_EQ(fixed.error, 0);
      EXPECT_EQ(fixed.bytes, WithEnds(converted, std::vector<std::string>(lines.size(), end), intoUnits)) << end;
    }
  }
}

TEST(ConvertFile, LineEndsAsFoundKeepTheEndsOfLinesGuessedOneByOne) {
  TempDir dir;
  const std::string source = "\xCF\xF0\xE8\xE2\xE5\xF2 \xEC\xE8\xF0\r\nabc\n\r\xEC\xE8\xF0";
  dir.Write("in.txt", source);
  ConversionRequest request = Request(dir.Path("in.txt"), 1251, dir.Path("out.txt"), kUtf8Code, LineEnds::AsFound);
  request.guessLines = true;
  RunChannels channels;
  ASSERT_EQ(OpenForReading(channels.source, request.sourceName).number, 0);
  ASSERT_EQ(ReadLinesBy(channels.source, LineRule::kAsFound).number, 0);
  const RunResult run = ConvertAndClose(request, channels);
  EXPECT_EQ(run.error, 0);
  EXPECT_EQ(run.bytes, "Привет мир\r\nabc\n\rмир");
}

// A run that refuses text that is not text, on a source of these bytes.
struct NotTextCase {
  const char* name;
  std::string bytes;
  CodeNumber from;
  bool notText;
  LineEnds lineEnds = LineEnds::AsFound;
};

TEST(ConvertFile, RefusesTextThatIsNotTextWhereAsked) {
  const std::vector<NotTextCase> cases = {
      {"NUL early", std::string("abc\r\nd\0ef\r\n", 11), 1251, true},
      {"NUL after several blocks", Lines(3000, "\r\n") + Lines(3000, "\n") + std::string("x\0y\n", 4), 1251, true},
      {"NUL after an LF kept in a line", std::string("a\n\0b\r\n", 6), 1251, true, LineEnds::Unchanged},
      {"data after the end-of-file byte", "abc\r\n\x1A\x1A" "zzz", 1251, true},
      {"ending in the end-of-file byte", std::string("abc\r\n\x1A\0\x1A", 8), 1251, false},
      {"U+0000 in UTF-16", std::string("a\0\0\0b\0\r\0\n\0", 10), kUtf16Code, false},
  };
  TempDir dir;
  for (const NotTextCase& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("in.txt", c.bytes);
    ConversionRequest request = Request(dir.Path("in.txt"), c.from, dir.Path("out.txt"), kUtf8Code, c.lineEnds);
    RunChannels channels;
    const RunResult allowed = ConvertAndClose(request, channels);
    EXPECT_EQ(allowed.error, c.bytes.find("zzz") != std::string::npos ? 54 : 0);
    request.refusesNotText = true;
    const ConversionOutcome refused = ConvertFile(request, channels, false);
    EXPECT_EQ(IsNotText(refused.failure), c.notText);
    EXPECT_EQ(refused.failure.number, c.notText ? 54 : 0);
    for (FileChannel* channel : channels.all) CloseAtEnd(*channel);
    if (c.notText) {
      EXPECT_EQ(refused.failure.name, request.sourceName);
    } else {
      EXPECT_EQ(ReadFile(request.destinationName), allowed.bytes);
    }
  }
  EXPECT_FALSE(IsNotText({54, Site::current(), "in.txt"}));
}

bool IsOpenHandle(int handle) { return fcntl(handle, F_GETFD) != -1 || errno != EBADF; }

TEST(ConvertFile, TakesOverHandlesOpenedAlready) {
  TempDir dir;
  dir.Write("in.txt", "\xCF\xF0\xE8\r\nabc\n\xEC\xE8\xF0");
  ConversionRequest request = Request("in.txt as named", 1251, "out.txt as named", kUtf8Code, LineEnds::AsFound);
  request.sourceHandle = open(dir.Path("in.txt").c_str(), O_RDONLY | O_CLOEXEC);
  request.destinationHandle = open(dir.Path("out.txt").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(request.sourceHandle, 0);
  ASSERT_GE(request.destinationHandle, 0);
  RunChannels channels;
  const ConversionOutcome outcome = ConvertFile(request, channels, false);
  EXPECT_EQ(outcome.failure.number, 0);
  EXPECT_EQ(outcome.lines, 3u);
  EXPECT_FALSE(IsOpenHandle(request.sourceHandle));
  EXPECT_FALSE(IsOpenHandle(request.destinationHandle));
  EXPECT_EQ(dir.Read("out.txt"), "При\r\nabc\nмир");

  // Pipes both ways; a failure names the source as the request does, and
  // leaves a destination file that was handed over to its owner.
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  const std::string sent = "abc\r\n\xEC\xE8\xF0\n";
  ASSERT_EQ(write(in[1], sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
  close(in[1]);
  request.sourceHandle = in[0];
  request.destinationHandle = out[1];
  const ConversionOutcome piped = ConvertFile(request, channels, false);
  EXPECT_EQ(piped.failure.number, 0);
  std::string received(64, '\0');
  received.resize(static_cast<std::size_t>(std::max<ssize_t>(read(out[0], received.data(), received.size()), 0)));
  close(out[0]);
  EXPECT_EQ(received, "abc\r\nмир\n");

  dir.Write("binary.bin", std::string("abc\r\n\0\0\1", 8));
  request.refusesNotText = true;
  request.sourceHandle = open(dir.Path("binary.bin").c_str(), O_RDONLY | O_CLOEXEC);
  request.destinationHandle = open(dir.Path("new.txt").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  const ConversionOutcome refused = ConvertFile(request, channels, false);
  for (FileChannel* channel : channels.all) {
    CloseAtEnd(*channel);
    RemoveIfEmptyNewFile(*channel);
  }
  EXPECT_EQ(refused.failure.number, 54);
  EXPECT_EQ(refused.failure.name, "in.txt as named");
  EXPECT_TRUE(dir.Exists("new.txt"));

  // A source that cannot be read: the destination handle is closed with the
  // channels all the same.
  request.sourceHandle = open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  request.destinationHandle = open(dir.Path("other.txt").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  EXPECT_EQ(ConvertFile(request, channels, false).failure.number, 75);
  for (FileChannel* channel : channels.all) CloseAtEnd(*channel);
  EXPECT_FALSE(IsOpenHandle(request.sourceHandle));
  EXPECT_FALSE(IsOpenHandle(request.destinationHandle));
}

}  // namespace
}  // namespace kaldo
