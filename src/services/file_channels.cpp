// Numbered text file channels. Files move through 512-byte buffers: one read
// or write per block. Lines end at CR or CR LF, a lone LF is data, NUL is
// dropped and the byte 1Ah ends the data of a file. Every failure is fatal.
#include "services/file_channels.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "convert/ascii.h"
#include "services/byte_scan.h"
#include "services/console.h"
#include "services/signals.h"

namespace kaldo {
namespace {

constexpr std::size_t kBlockSize = 512;
constexpr int kLastChannel = 255;
constexpr char kCR = '\r';
constexpr char kLF = '\n';
constexpr char kEndOfData = '\x1A';

enum Mode : std::uint8_t { kClosed = 0, kReading = 1, kWriting = 2 };

// How a channel's lines are read.
enum class Input : std::uint8_t {
  kNone,      // not at all: opening it for reading is error 54
  kFile,      // a CR takes the LF after it, plain lines go in runs, the end can be asked for
  kDevice,    // a line ends at its CR
  kKeyboard,  // standard input a byte at a time, lines as a device's; asking for the end is error 5
};

// Where a channel's lines go.
enum class Output : std::uint8_t {
  kNone,     // nowhere: opening it for writing is error 54
  kHandle,   // out through the channel's handle
  kScreen,   // onto the screen, each byte as PutByte puts it
  kConsole,  // straight to the console, bytes FFh left out
};

// What a file or a named device is and does: each line written is followed
// by its line end.
struct Device {
  std::string_view name;  // the four characters before the colon; none for a file
  const char* path;       // the device file; none for a file and for the program's own devices
  bool present;           // else opening it is error 68
  Input input;
  Output output;
  std::string_view lineEnd;
};
constexpr Device kFile{"", nullptr, true, Input::kFile, Output::kHandle, "\r\n"};
constexpr std::array kNamedDevices{
    Device{"KYBD", nullptr, true, Input::kKeyboard, Output::kNone, ""},
    Device{"SCRN", nullptr, true, Input::kNone, Output::kScreen, "\r"},
    Device{"CONS", nullptr, true, Input::kNone, Output::kConsole, "\r\n"},
    Device{"COM1", "/dev/ttyS0", true, Input::kDevice, Output::kHandle, "\r"},
    Device{"COM2", "/dev/ttyS1", true, Input::kDevice, Output::kHandle, "\r"},
    Device{"LPT1", "/dev/lp0", true, Input::kNone, Output::kHandle, "\r\n"},
    Device{"LPT2", "/dev/lp1", true, Input::kNone, Output::kHandle, "\r\n"},
    Device{"LPT3", "/dev/lp2", true, Input::kNone, Output::kHandle, "\r\n"},
    Device{"PIPE", nullptr, false, Input::kNone, Output::kNone, ""},
};

struct FileChannel {
  Mode mode = kClosed;
  int handle = -1;
  const Device* device = &kFile;
  bool moreData = false;
  // Writing a file that held bytes: it is cut at its first flush, and an
  // end before that keeps it as it was.
  bool truncatePending = false;
  bool characterDevice = false;
  // Writing a file: where the block stands in the file, how much of it went
  // out (a write cut short), where the last whole line before it ends, and
  // where the last whole line held in it ends (0: none). lineEnds marks the
  // LF of each line end that WriteLine put in the block; plainEdges the
  // starts and ends of the stretches put in through the block space, of lines
  // whose only LF ends them (a byte lies in one when an odd number of marks
  // stand at or before it).
  std::uint64_t blockOffset = 0;
  std::size_t blockSent = 0;
  std::uint64_t lineEndOffset = 0;
  std::size_t heldLineEnd = 0;
  std::array<std::uint64_t, kBlockSize / 64> lineEnds{};
  std::array<std::uint64_t, kBlockSize / 64> plainEdges{};
  std::size_t bufferSize = 0;
  std::size_t count = 0;     // reading: the end of the valid bytes in the buffer
  std::size_t position = 0;  // reading: next byte; writing: bytes held
  // Writing: the block is the first kBlockSize bytes. Reading: a block is read
  // in at kBlockSize, and what was left unread of the one before may be moved
  // just in front of it, so that a line over the block end lies in one piece.
  // Whole cache lines: the kernel copies blocks faster.
  alignas(64) std::array<char, 2 * kBlockSize> buffer{};
  bool endReached = false;   // reading: the source has ended; the buffer holds the rest
  // Reading: where the last run ended without a line that is not plain: at
  // the start of a plain line that the buffer ends in, or at its end; none
  // when npos.
  std::size_t plainTail = std::string::npos;
  std::string canonicalPath;  // a file's, for telling whether two names mean one file; none for a device
  bool ownsHandle = false;
  // A regular file's identity, for refusing a destination that is open.
  bool hasIdentity = false;
  dev_t fileDevice = 0;
  ino_t fileInode = 0;
  // A terminal's settings from before the channel made it raw.
  bool terminalSaved = false;
  termios savedTerminal{};
  std::string line;  // what ReadLine returns; its capacity outlives the channel
};

// The channels by number, each made when its number is first opened: a run
// uses few of the numbers, and every channel holds its buffer. A channel once
// made stays, so that nothing is made again and its line's capacity outlives
// it; a number never opened is none, and closed.
std::array<FileChannel*, kLastChannel + 1> gChannels{};

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// ---- errno to error number --------------------------------------------------

// The numbers that mean the same for opens and transfers; 0 when none does.
ErrorNumber SharedError(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EISDIR:
      return 75;
    case EROFS:
    case ETXTBSY:
    case EBUSY:
      return 70;
    case EMFILE:
    case ENFILE:
      return 67;
    case ENXIO:
    case ENODEV:
      return 68;
    case EIO:
      return 57;
    case ENAMETOOLONG:
    case ELOOP:
      return 64;
    case ENOTDIR:
      return 76;
    default:
      return 0;
  }
}

// Whether the directory that would hold the file is missing.
bool DirectoryMissing(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string directory =
      slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct stat status {};
  return stat(directory.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

ErrorNumber OpenError(int error, Mode mode, const std::string& path) {
  if (error == ENOENT) return mode == kWriting || DirectoryMissing(path) ? 76 : 53;
  if (error == ENOSPC || error == EDQUOT) return 67;
  const ErrorNumber shared = SharedError(error);
  if (shared != 0) return shared;
  return mode == kReading ? 53 : 67;
}

ErrorNumber TransferError(const FileChannel& channel, int error) {
  if (channel.characterDevice) return 57;
  if (error == ENOSPC || error == EDQUOT || error == EFBIG) return 61;
  const ErrorNumber shared = SharedError(error);
  return shared != 0 ? shared : 75;
}

// ---- names ------------------------------------------------------------------

const Device* FindNamedDevice(std::string_view name) {
  if (name.size() < 5 || name[4] != ':') return nullptr;
  const std::string prefix = UpperCased(name.substr(0, 4));
  for (const Device& named : kNamedDevices)
    if (named.name == prefix) return &named;
  return nullptr;
}

// The upper-cased absolute path with "." and ".." resolved, used to tell
// whether two names mean one file ("/.." stays at the root). Refused: a byte
// below 20h, a wildcard in the last component, a component or a whole name
// longer than the system takes. The checks look at the name as given, never
// at the current directory it is joined to.
std::string CanonicalPath(std::string_view name, const Site& site) {
  if (name.size() >= 2 && name[1] == ':') FatalError(68, site);  // no drives here
  std::string path;
  if (!IsSeparator(name[0])) {
    char* current = getcwd(nullptr, 0);
    if (current == nullptr) FatalError(68, site);
    path = UpperCased(current);
    std::free(current);
    if (path == "/") path.clear();
  }
  if (name.size() > PATH_MAX) FatalError(64, site);
  for (char c : name)
    if (static_cast<unsigned char>(c) < 0x20) FatalError(64, site);
  std::size_t start = 0;
  for (;;) {
    std::size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    const std::string_view component = name.substr(start, end - start);
    const bool last = end == name.size();
    if (component.size() > NAME_MAX) FatalError(64, site);
    if (component == "..") {
      if (!path.empty()) path.erase(path.find_last_of('/'));
    } else if (!component.empty() && component != ".") {
      if (last && component.find_first_of("*?") != std::string_view::npos) FatalError(64, site);
      path += '/';
      path += UpperCased(component);
    }
    if (last) break;
    start = end + 1;
  }
  return path.empty() ? "/" : path;
}

bool Exists(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

// The entry of the directory that matches the component ignoring ASCII case:
// the upper-cased spelling if there is one, else the first in byte order.
std::string FindIgnoringCase(const std::string& directory, std::string_view component) {
  DIR* entries = opendir(directory.empty() ? "." : directory.c_str());
  if (entries == nullptr) return {};
  const std::string upper = UpperCased(component);
  std::string found;
  while (const dirent* entry = readdir(entries)) {
    const std::string_view entryName = entry->d_name;
    if (!SameIgnoringCase(entryName, component)) continue;
    if (entryName == upper) {
      found = upper;
      break;
    }
    if (found.empty() || entryName < found) found = entryName;
  }
  closedir(entries);
  return found;
}

// The spelling the file system knows: the name as given when it exists, else
// each component that does not exist as given matched ignoring case. Where no
// entry matches, the rest stays as given, so a new file gets the given name.
std::string MatchSpelling(const std::string& name) {
  if (Exists(name)) return name;
  std::string path;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string_view component = std::string_view(name).substr(start, end - start);
    std::string candidate = path + std::string(component);
    if (!component.empty() && component != "." && component != ".." && !Exists(candidate)) {
      const std::string found = FindIgnoringCase(path, component);
      if (found.empty()) return path + name.substr(start);
      candidate = path + found;
    }
    path = candidate;
    if (end == name.size()) return path;
    path += '/';
    start = end + 1;
  }
}

// ---- opening and closing ------------------------------------------------------

// Gives the handle back, and a terminal its settings; the number becomes free.
// Returns the errno of a failed close, else 0.
int Release(FileChannel& channel) {
  channel.mode = kClosed;
  if (channel.terminalSaved) tcsetattr(channel.handle, TCSANOW, &channel.savedTerminal);
  if (!channel.ownsHandle) return 0;
  channel.ownsHandle = false;
  return close(channel.handle) == 0 || errno == EINTR ? 0 : errno;
}

[[noreturn]] void Fail(FileChannel& channel, ErrorNumber number, const Site& site) {
  Release(channel);
  FatalError(number, site);
}

FileChannel& ChannelInUse(int channel, const Site& site) {
  if (channel < 1 || channel > kLastChannel) FatalError(52, site);
  FileChannel* const open = gChannels[static_cast<std::size_t>(channel)];
  if (open == nullptr || open->mode == kClosed) FatalError(52, site);
  return *open;
}

// The channel for an open, with every field zero.
FileChannel& FreeChannel(int channel, Mode mode, const Site& site) {
  if (channel < 1 || channel > kLastChannel) FatalError(52, site);
  FileChannel*& made = gChannels[static_cast<std::size_t>(channel)];
  if (made != nullptr && made->mode != kClosed) FatalError(55, site);
  try {
    if (made == nullptr) made = new FileChannel;
    FileChannel& fresh = *made;
    std::string line = std::move(fresh.line);
    fresh = FileChannel{};
    fresh.line = std::move(line);
    if (mode == kReading) fresh.line.reserve(kMaxLineLength + 1);
    return fresh;
  } catch (const std::bad_alloc&) {
    FatalError(14, site);
  }
}

// Whether a regular file is that of an open channel.
bool IsOpenFile(const struct stat& status) {
  if (!S_ISREG(status.st_mode)) return false;
  for (const FileChannel* open : gChannels)
    if (open != nullptr && open->mode != kClosed && open->hasIdentity && open->fileDevice == status.st_dev &&
        open->fileInode == status.st_ino)
      return true;
  return false;
}

// Whether a file is standard output's file, pipe or terminal, which the
// progress stream writes to: a destination there would mix the two. A device
// that keeps nothing (/dev/null) may be both.
bool IsStandardOutput(const struct stat& status) {
  // /dev/tty is the controlling terminal under a device number of its own.
  constexpr unsigned kControllingTerminalMajor = 5, kControllingTerminalMinor = 0;
  if (S_ISCHR(status.st_mode) && major(status.st_rdev) == kControllingTerminalMajor &&
      minor(status.st_rdev) == kControllingTerminalMinor)
    return isatty(STDOUT_FILENO) && tcgetsid(STDOUT_FILENO) != -1;
  struct stat output {};
  if (fstat(STDOUT_FILENO, &output) != 0 || output.st_dev != status.st_dev || output.st_ino != status.st_ino)
    return false;
  return !S_ISCHR(status.st_mode) || isatty(STDOUT_FILENO);
}

int OpenHandle(const std::string& path, int flags) {
  int handle;
  while ((handle = open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0666)) < 0 && errno == EINTR)
    EndIfSignalled();
  return handle;
}

// Fills in what the opened handle is: a directory is refused, a character
// device goes a byte at a time (a terminal raw), a regular file opened for
// writing is cut at its first flush.
void TakeHandle(FileChannel& channel, int handle, Mode mode, const Site& site) {
  channel.handle = handle;
  channel.ownsHandle = true;
  struct stat status {};
  if (fstat(handle, &status) != 0) Fail(channel, 57, site);
  if (S_ISDIR(status.st_mode)) Fail(channel, 75, site);
  if (mode == kWriting && IsOpenFile(status)) Fail(channel, 55, site);
  channel.characterDevice = S_ISCHR(status.st_mode);
  channel.bufferSize = channel.characterDevice ? 1 : kBlockSize;
  if (S_ISREG(status.st_mode)) {
    channel.hasIdentity = true;
    channel.fileDevice = status.st_dev;
    channel.fileInode = status.st_ino;
    // An empty file has nothing to lose. Cutting it anyway would make some
    // file systems write the whole output out at close, as after a rewrite.
    channel.truncatePending = mode == kWriting && status.st_size > 0;
  }
  if (channel.characterDevice && tcgetattr(handle, &channel.savedTerminal) == 0) {
    termios raw = channel.savedTerminal;
    cfmakeraw(&raw);
    tcsetattr(handle, TCSANOW, &raw);
    channel.terminalSaved = true;
  }
}

void OpenNamedDevice(FileChannel& channel, const Device& named, Mode mode, const Site& site) {
  if (!named.present) FatalError(68, site);
  if (mode == kReading ? named.input == Input::kNone : named.output == Output::kNone) FatalError(54, site);
  if (named.path != nullptr) {
    const int handle = OpenHandle(named.path, mode == kReading ? O_RDONLY : O_WRONLY);
    if (handle < 0) FatalError(errno == ENOENT ? 68 : OpenError(errno, mode, named.path), site);
    TakeHandle(channel, handle, mode, site);
  } else if (named.input == Input::kKeyboard) {
    // Standard input, a byte at a time, so that nothing is read ahead.
    channel.handle = STDIN_FILENO;
    channel.characterDevice = true;
    channel.bufferSize = 1;
  }
  channel.device = &named;
}

void OpenFile(FileChannel& channel, std::string_view name, Mode mode, const Site& site) {
  if (mode == kWriting)
    for (const FileChannel* open : gChannels)
      if (open != nullptr && open->mode != kClosed && open->canonicalPath == channel.canonicalPath)
        FatalError(55, site);
  std::string given(name);
  std::replace(given.begin(), given.end(), '\\', '/');
  const std::string path = MatchSpelling(given);
  struct stat status {};
  const bool exists = stat(path.c_str(), &status) == 0;
  if (mode == kWriting && exists) {
    if (S_ISDIR(status.st_mode)) FatalError(75, site);
    if (IsOpenFile(status) || IsStandardOutput(status)) FatalError(55, site);
  }
  // Opening a FIFO waits for its other end: the screen is shown first.
  if (exists && S_ISFIFO(status.st_mode)) FlushConsole();
  const int handle = OpenHandle(path, mode == kReading ? O_RDONLY : O_WRONLY | O_CREAT);
  if (handle < 0) FatalError(OpenError(errno, mode, path), site);
  TakeHandle(channel, handle, mode, site);
}

void Open(std::string_view name, int channel, Mode mode, const Site& site) {
  if (name.empty()) FatalError(52, site);
  const Device* named = FindNamedDevice(name);
  // The name checks come before the channel checks; a device name has none.
  const std::string canonical = named == nullptr ? CanonicalPath(name, site) : std::string();
  FileChannel& fresh = FreeChannel(channel, mode, site);
  if (named != nullptr) {
    OpenNamedDevice(fresh, *named, mode, site);
  } else {
    fresh.canonicalPath = canonical;
    OpenFile(fresh, name, mode, site);
  }
  fresh.moreData = mode == kReading;
  fresh.mode = mode;
}

// A pipe or a device may keep the program waiting, and the count shown must
// not be behind while it does. A pipe is asked whether it can give or take
// bytes at once: if so, only a drawing that is due is made; else the screen
// is brought up to date first. A device goes a byte at a time, too often to
// ask it: before a byte is read (a keyboard waits for its user) the screen is
// brought up to date, before one is written a drawing that is due is made.
void ShowScreenBeforeWaiting(const FileChannel& channel, short events) {
  if (channel.hasIdentity) return;
  bool ready = events == POLLOUT;
  if (!channel.characterDevice) {
    pollfd asked{channel.handle, events, 0};
    ready = poll(&asked, 1, 0) == 1;
  }
  if (ready)
    DrawConsoleIfDue();
  else
    FlushConsole();
}

// ---- reading ------------------------------------------------------------------

// Reads the next block in at kBlockSize, the unread bytes moved just in
// front of it; false when the source has ended and none are left. Inlined,
// like the other calls that end in a system call: the return from one costs
// the more, the more calls it has to return through.
[[gnu::always_inline]] inline bool ReadBlock(FileChannel& channel, const Site& site) {
  ShowScreenBeforeWaiting(channel, POLLIN);
  const std::size_t rest = channel.count - channel.position;
  channel.plainTail = std::string::npos;
  std::memmove(channel.buffer.data() + kBlockSize - rest, channel.buffer.data() + channel.position, rest);
  channel.position = kBlockSize - rest;
  channel.count = kBlockSize;
  EndIfSignalled();
  ssize_t got;
  while ((got = read(channel.handle, channel.buffer.data() + kBlockSize, channel.bufferSize)) < 0 && errno == EINTR)
    EndIfSignalled();
  if (got < 0) FatalError(TransferError(channel, errno), site);
  if (got == 0) {
    channel.endReached = true;
    channel.moreData = rest > 0;
    return channel.moreData;
  }
  channel.count += static_cast<std::size_t>(got);
  return true;
}

// Makes the next byte available in the buffer; false at the end of the data.
bool Fill(FileChannel& channel, const Site& site) {
  if (!channel.moreData) return false;
  if (channel.position < channel.count) return true;
  if (channel.endReached) {
    channel.moreData = false;
    return false;
  }
  return ReadBlock(channel, site);
}

// The next byte; false at the end of the data. A 1Ah in a file ends the data
// and stays unread.
bool NextByte(FileChannel& channel, char& byte, const Site& site) {
  if (!Fill(channel, site)) return false;
  byte = channel.buffer[channel.position++];
  if (byte == kEndOfData && !channel.characterDevice) {
    --channel.position;
    channel.moreData = false;
    return false;
  }
  return true;
}

// The run of plain lines from the reading position.
PlainRun ScanChannel(const FileChannel& reading) {
  return ScanPlainLines(reading.buffer.data(), reading.position, reading.count);
}

FileChannel& ReadingChannel(int channel, const Site& site) {
  FileChannel& reading = ChannelInUse(channel, site);
  if (reading.mode == kWriting) FatalError(62, site);
  return reading;
}

void Append(std::string& line, std::string_view bytes, const Site& site) {
  if (line.size() + bytes.size() > kMaxLineLength) FatalError(5, site);
  line.append(bytes);
}

// After an LF: further LFs, and a CR that directly follows them, stay in the
// line; a NUL is dropped. False when the data ends.
bool TakeAfterLineFeeds(FileChannel& channel, const Site& site) {
  char byte;
  do {
    if (!NextByte(channel, byte, site)) return false;
    if (byte != '\0') Append(channel.line, std::string_view(&byte, 1), site);
  } while (byte == kLF);
  return true;
}

// ---- writing ------------------------------------------------------------------

// Lines go into the block as they are, with their CR LF, where the channel
// writes whole blocks and ends its lines so; a character device (also one
// named by its path) takes each line on its own.
bool StoresRuns(const FileChannel& writing) {
  return writing.device->output == Output::kHandle && writing.device->lineEnd == "\r\n" &&
         !writing.characterDevice;
}

FileChannel& WritingChannel(int channel, const Site& site) {
  FileChannel& writing = ChannelInUse(channel, site);
  if (writing.mode == kReading) FatalError(54, site);
  return writing;
}

// Whether a byte of the block was put in through the block space.
bool InPlainStretch(const FileChannel& writing, std::size_t at) {
  int marks = std::popcount(writing.plainEdges[at / 64] & (~std::uint64_t{0} >> (63 - at % 64)));
  for (std::size_t word = 0; word < at / 64; ++word) marks += std::popcount(writing.plainEdges[word]);
  return marks % 2 == 1;
}

// Where the last whole line among the first `limit` bytes of the block ends;
// 0 when no line ends there.
std::size_t HeldLineEnd(const FileChannel& writing, std::size_t limit) {
  if (limit == writing.position) return writing.heldLineEnd;
  std::size_t end = 0;
  for (std::size_t word = (limit + 63) / 64; word-- > 0;) {
    std::uint64_t marks = writing.lineEnds[word];
    if (limit - 64 * word < 64) marks &= (std::uint64_t{1} << (limit - 64 * word)) - 1;
    if (marks != 0) {
      end = 64 * word + 64 - static_cast<std::size_t>(std::countl_zero(marks));
      break;
    }
  }
  const char* const block = writing.buffer.data();
  for (std::size_t at = limit; at > end;) {
    const void* const lineFeed = memrchr(block + end, kLF, at - end);
    if (lineFeed == nullptr) break;
    at = static_cast<std::size_t>(static_cast<const char*>(lineFeed) - block);
    if (InPlainStretch(writing, at)) return at + 1;
  }
  return end;
}

void MarkLineEnd(FileChannel& writing) {
  const std::size_t at = writing.position - 1;
  writing.lineEnds[at / 64] |= std::uint64_t{1} << (at % 64);
  writing.heldLineEnd = writing.position;
}

// A file that ends inside a line is cut back to the end of its last whole
// line. Only a regular file can be cut; what went out to anything else stays.
void CutToWholeLines(FileChannel& writing) {
  if (!writing.hasIdentity) return;
  const std::size_t end = HeldLineEnd(writing, writing.blockSent);
  const std::uint64_t whole = end > 0 ? writing.blockOffset + end : writing.lineEndOffset;
  if (whole == writing.blockOffset + writing.blockSent) return;
  while (ftruncate(writing.handle, static_cast<off_t>(whole)) != 0 && errno == EINTR) {
  }
}

// A failed write leaves the file holding whole lines only, then is reported.
[[noreturn]] void FailWriting(FileChannel& writing, ErrorNumber number, const Site& site) {
  CutToWholeLines(writing);
  Fail(writing, number, site);
}

// Writes bytes `from` to `to` of the block, EINTR retried. A write that
// stores fewer bytes than asked ends the run: by a signal that cut it short,
// else as disk full (a device error on a character device).
void SendHeld(FileChannel& writing, std::size_t from, std::size_t to, const Site& site) {
  ShowScreenBeforeWaiting(writing, POLLOUT);
  while (from < to) {
    const ssize_t written = write(writing.handle, writing.buffer.data() + from, to - from);
    if (written < 0 && errno == EINTR) {
      EndIfSignalled();
      continue;
    }
    if (written < 0) FailWriting(writing, TransferError(writing, errno), site);
    from += static_cast<std::size_t>(written);
    writing.blockSent = from;
    if (from < to) {
      EndIfSignalled();
      FailWriting(writing, writing.characterDevice ? 57 : 61, site);
    }
  }
}

// The first flush cuts an existing file at its start; then the held bytes go
// out in one write. A pending signal ends the run before either.
[[gnu::always_inline]] inline void FlushChannel(FileChannel& channel, const Site& site) {
  EndIfSignalled();
  if (channel.truncatePending) {
    int result;
    while ((result = ftruncate(channel.handle, 0)) != 0 && errno == EINTR) EndIfSignalled();
    if (result != 0) Fail(channel, TransferError(channel, errno), site);
    channel.truncatePending = false;  // only once the old content is gone
  }
  if (channel.position == 0) return;
  SendHeld(channel, 0, channel.position, site);
  if (channel.heldLineEnd > 0) channel.lineEndOffset = channel.blockOffset + channel.heldLineEnd;
  channel.blockOffset += channel.position;
  channel.blockSent = 0;
  channel.position = 0;
  channel.heldLineEnd = 0;
  channel.lineEnds = {};
  channel.plainEdges = {};
}

// The end of a run that did not finish: the held bytes go out up to the end
// of the last whole line among them; a file that still ends inside a line
// (one longer than the block) is cut back to its last whole line.
void WriteWholeLines(FileChannel& writing, const Site& site) {
  const std::size_t end = HeldLineEnd(writing, writing.position);
  if (end > writing.blockSent) {
    SendHeld(writing, writing.blockSent, end, site);
  } else {
    CutToWholeLines(writing);
  }
}

[[gnu::always_inline]] inline void Store(FileChannel& channel, std::string_view bytes, const Site& site) {
  if (bytes.size() <= channel.bufferSize - channel.position) {
    std::memcpy(channel.buffer.data() + channel.position, bytes.data(), bytes.size());
    channel.position += bytes.size();
    return;
  }
  while (!bytes.empty()) {
    if (channel.position == channel.bufferSize) FlushChannel(channel, site);
    const std::size_t room = std::min(channel.bufferSize - channel.position, bytes.size());
    std::memcpy(channel.buffer.data() + channel.position, bytes.data(), room);
    channel.position += room;
    bytes.remove_prefix(room);
  }
}

// The bytes of rest up to the next byte `dropped`; rest moves past that byte.
std::string_view TakeRun(std::string_view& rest, char dropped) {
  const std::size_t end = std::min(rest.find(dropped), rest.size());
  const std::string_view run = rest.substr(0, end);
  rest.remove_prefix(std::min(end + 1, rest.size()));
  return run;
}

// The rest of a line by the byte rules, added to what the channel's line
// buffer holds: a line that runs over the end of the block, or holds LF, NUL
// or 1Ah.
std::string_view TakeLineByRules(FileChannel& reading, const Site& site) {
  std::string& line = reading.line;
  for (;;) {
    if (!Fill(reading, site)) return line;
    // Copy the run up to the next byte that has a rule of its own.
    const char* const begin = reading.buffer.data() + reading.position;
    const char* const end = reading.buffer.data() + reading.count;
    const char* const stop = FindLineStop(begin, end);
    Append(line, std::string_view(begin, static_cast<std::size_t>(stop - begin)), site);
    reading.position += static_cast<std::size_t>(stop - begin);
    if (stop == end) continue;
    const char byte = *stop;
    ++reading.position;
    if (byte == kCR) {
      // A file's CR takes an LF that follows it; a device's line ends at once.
      char next;
      if (reading.device->input == Input::kFile && NextByte(reading, next, site) && next != kLF)
        --reading.position;
      return line;
    }
    if (byte == kLF) {
      Append(line, "\n", site);
      if (!TakeAfterLineFeeds(reading, site)) return line;
    } else if (byte == kEndOfData) {
      if (!reading.characterDevice) {
        --reading.position;
        reading.moreData = false;
        return line;
      }
      Append(line, std::string_view(&byte, 1), site);
    }
  }
}


}  // namespace

void OpenClosedStandardDescriptors() {
  // open takes the lowest free number: the closed one, those below it being open.
  for (int standard = STDIN_FILENO; standard <= STDERR_FILENO; ++standard)
    if (fcntl(standard, F_GETFD) < 0 && errno == EBADF) open("/dev/null", O_RDWR);
}

void OpenForReading(std::string_view name, int channel, const Site& site) { Open(name, channel, kReading, site); }

void OpenForWriting(std::string_view name, int channel, const Site& site) { Open(name, channel, kWriting, site); }

bool AtEnd(int channel, const Site& site) {
  FileChannel& reading = ChannelInUse(channel, site);
  if (reading.mode == kWriting) FatalError(54, site);
  if (reading.device->input == Input::kKeyboard) FatalError(5, site);
  if (reading.moreData && reading.position < reading.count &&
      (reading.buffer[reading.position] != kEndOfData || reading.characterDevice))
    return false;
  char byte;
  if (!NextByte(reading, byte, site)) return true;
  --reading.position;
  return false;
}

std::string_view ReadLine(int channel, const Site& site) {
  FileChannel& reading = ReadingChannel(channel, site);
  // A line that ends with a CR inside the block, with the byte after the CR
  // there too, is returned where it stands.
  if (reading.moreData && reading.device->input == Input::kFile) {
    const char* const begin = reading.buffer.data() + reading.position;
    const char* const end = reading.buffer.data() + reading.count;
    const char* const stop = FindLineStop(begin, end);
    if (end - stop >= 2 && *stop == kCR) {
      const auto length = static_cast<std::size_t>(stop - begin);
      reading.position += length + (stop[1] == kLF ? 2 : 1);
      return {begin, length};
    }
    // The rest of the block, found to hold no byte with a rule of its own,
    // starts the line; the next block goes on with it. (The rest is never
    // over the longest line.)
    static_assert(2 * kBlockSize <= kMaxLineLength);
    if (stop == end && begin != end) {
      reading.line.assign(begin, static_cast<std::size_t>(end - begin));
      reading.position = reading.count;
      return TakeLineByRules(reading, site);
    }
  }
  std::string& line = reading.line;
  line.clear();
  char first;
  if (!NextByte(reading, first, site)) FatalError(62, site);
  --reading.position;
  return TakeLineByRules(reading, site);
}

PlainLines ReadPlainLines(int channel, const Site& site) {
  FileChannel& reading = ReadingChannel(channel, site);
  if (!reading.moreData || reading.device->input != Input::kFile) return {};
  // The start of a plain line at the end of the block, and no more: the next
  // block is read in behind it, and the run goes on from that line.
  const bool plainTail = reading.position == reading.plainTail;
  PlainRun run = plainTail ? PlainRun{reading.position, 0, false} : ScanChannel(reading);
  if (run.lines == 0 && !run.broken && reading.position < reading.count && !reading.characterDevice &&
      !reading.endReached && reading.count - reading.position <= kBlockSize) {
    ReadBlock(reading, site);  // the moved bytes are there even at the end of the data
    run = ScanChannel(reading);
  }
  const std::size_t begin = reading.position;
  reading.position = run.end;
  if (!run.broken) reading.plainTail = run.end;
  return {{reading.buffer.data() + begin, run.end - begin}, run.lines};
}

unsigned char ReadByte(int channel, const Site& site) {
  FileChannel& reading = ReadingChannel(channel, site);
  char byte;
  if (!NextByte(reading, byte, site)) FatalError(62, site);
  return static_cast<unsigned char>(byte);
}

void WriteLine(int channel, std::string_view text, const Site& site) {
  FileChannel& writing = WritingChannel(channel, site);
  const std::string_view lineEnd = writing.device->lineEnd;
  if (writing.device->output == Output::kScreen) {
    for (char byte : text) PutByte(static_cast<unsigned char>(byte));
    for (char byte : lineEnd) PutByte(static_cast<unsigned char>(byte));
    return;
  }
  if (writing.device->output == Output::kConsole) {
    for (std::string_view rest = text; !rest.empty();) WriteDirect(TakeRun(rest, '\xFF'));
    WriteDirect(lineEnd);
    return;
  }
  if (writing.characterDevice) {
    for (std::string_view rest = text; !rest.empty();) Store(writing, TakeRun(rest, kEndOfData), site);
  } else if (text.size() + lineEnd.size() <= writing.bufferSize - writing.position) {
    char* const at = writing.buffer.data() + writing.position;
    std::memcpy(at, text.data(), text.size());
    std::memcpy(at + text.size(), lineEnd.data(), lineEnd.size());
    writing.position += text.size() + lineEnd.size();
    MarkLineEnd(writing);
    return;
  } else {
    Store(writing, text, site);
  }
  Store(writing, lineEnd, site);
  MarkLineEnd(writing);
  if (writing.characterDevice) FlushChannel(writing, site);
}

void WriteLines(int channel, std::string_view lines, const Site& site) {
  WritingChannel(channel, site);  // its errors even without a line
  while (!lines.empty()) WriteLine(channel, TakeFirstLine(lines), site);
}

std::size_t WriteRoom(int channel, const Site& site) {
  const FileChannel& writing = WritingChannel(channel, site);
  return StoresRuns(writing) ? writing.bufferSize - writing.position : 0;
}

std::span<char> BlockSpace(int channel, const Site& site) {
  FileChannel& writing = WritingChannel(channel, site);
  if (!StoresRuns(writing)) return {};
  if (writing.position == writing.bufferSize) FlushChannel(writing, site);
  return {writing.buffer.data() + writing.position, writing.bufferSize - writing.position};
}

// At most the space there is. Its bytes are marked as those of lines whose
// only LF ends them, so that their last LF is the last line end among them.
void FillBlockSpace(int channel, std::size_t size, const Site& site) {
  FileChannel& writing = WritingChannel(channel, site);
  const std::size_t from = writing.position;
  writing.position += std::min(size, writing.bufferSize - writing.position);
  if (writing.position == from) return;
  for (const std::size_t edge : {from, writing.position})
    if (edge < kBlockSize) writing.plainEdges[edge / 64] ^= std::uint64_t{1} << (edge % 64);
  const char* const block = writing.buffer.data();
  if (const void* lineFeed = memrchr(block + from, kLF, writing.position - from))
    writing.heldLineEnd = static_cast<std::size_t>(static_cast<const char*>(lineFeed) - block) + 1;
}

namespace {

// Closes an open channel, a file's held bytes written first. At an end of the
// run (`ending`) a file whose old content is not cut yet is closed as it is,
// neither cut nor written, and any other is left holding whole lines only.
void Close(FileChannel& open, bool ending, const Site& site) {
  if (open.mode == kWriting && !open.characterDevice) {
    if (!ending) {
      FlushChannel(open, site);
    } else if (!open.truncatePending) {
      WriteWholeLines(open, site);
    }
  }
  const int error = Release(open);
  if (error != 0) FatalError(TransferError(open, error), site);
}

}  // namespace

void CloseChannel(int channel, const Site& site) {
  if (channel < 1 || channel > kLastChannel) return;
  FileChannel* const open = gChannels[static_cast<std::size_t>(channel)];
  if (open != nullptr && open->mode != kClosed) Close(*open, false, site);
}

void CloseAll(const Site& site) {
  for (FileChannel* open : gChannels)
    if (open != nullptr && open->mode != kClosed) Close(*open, true, site);
}

}  // namespace kaldo
