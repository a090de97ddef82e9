// Numbered text file channels. Files move through 512-byte buffers: one read
// or write per block. Lines end at CR or CR LF, a lone LF is data, NUL is
// dropped and the byte 1Ah ends the data of a file. Every failure is fatal.
#include "services/file_channels.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "services/byte_scan.h"
#include "services/console.h"

namespace kaldo {
namespace {

constexpr std::size_t kBlockSize = 512;
constexpr int kLastChannel = 255;
constexpr char kCR = '\r';
constexpr char kLF = '\n';
constexpr char kEndOfData = '\x1A';

enum Mode : std::uint8_t { kClosed = 0, kReading = 1, kWriting = 2 };

// The device numbers of the named devices; 0 is a file.
enum Device : std::int8_t {
  kFile = 0,
  kKeyboard = -1,
  kScreen = -2,
  kConsole = -3,
  kCom1 = -4,
  kCom2 = -5,
  kLpt1 = -6,
  kLpt2 = -7,
  kLpt3 = -8,
  kPipe = -9,
};

struct NamedDevice {
  std::string_view name;  // the four characters before the colon
  Device device;
  const char* path;  // the device file, or none for the program's own devices
  bool reads, writes;
};
constexpr std::array kNamedDevices{
    NamedDevice{"KYBD", kKeyboard, nullptr, true, false},
    NamedDevice{"SCRN", kScreen, nullptr, false, true},
    NamedDevice{"CONS", kConsole, nullptr, false, true},
    NamedDevice{"COM1", kCom1, "/dev/ttyS0", true, true},
    NamedDevice{"COM2", kCom2, "/dev/ttyS1", true, true},
    NamedDevice{"LPT1", kLpt1, "/dev/lp0", false, true},
    NamedDevice{"LPT2", kLpt2, "/dev/lp1", false, true},
    NamedDevice{"LPT3", kLpt3, "/dev/lp2", false, true},
    NamedDevice{"PIPE", kPipe, nullptr, false, false},
};

struct FileChannel {
  Mode mode = kClosed;
  int handle = -1;
  Device device = kFile;
  bool moreData = false;
  bool truncatePending = false;
  bool characterDevice = false;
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
  std::string canonicalPath;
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

constexpr std::string_view kForbiddenInNames = "\"+,:;<=>[]|";

bool IsSeparator(char c) { return c == '/' || c == '\\'; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperCased(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = Upper(c);
  return upper;
}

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

const NamedDevice* FindNamedDevice(std::string_view name) {
  if (name.size() < 5 || name[4] != ':') return nullptr;
  const std::string prefix = UpperCased(name.substr(0, 4));
  for (const NamedDevice& named : kNamedDevices)
    if (named.name == prefix) return &named;
  return nullptr;
}

// The upper-cased absolute path with "." and ".." resolved, used to tell
// whether two names mean one file. The checks look at the name as given, never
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
  for (char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || kForbiddenInNames.find(c) != std::string_view::npos)
      FatalError(64, site);
  std::size_t start = 0;
  for (;;) {
    std::size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    const std::string_view component = name.substr(start, end - start);
    const bool last = end == name.size();
    if (component == "..") {
      if (path.empty()) FatalError(64, site);
      path.erase(path.find_last_of('/'));
    } else if (!component.empty() && component != ".") {
      if (component[0] == '.' || std::count(component.begin(), component.end(), '.') > 1)
        FatalError(64, site);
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

void OpenNamedDevice(FileChannel& channel, const NamedDevice& named, std::string_view name, Mode mode,
                     const Site& site) {
  if (named.device == kPipe) FatalError(68, site);
  if (!(mode == kReading ? named.reads : named.writes)) FatalError(54, site);
  if (named.path != nullptr) {
    const int handle = OpenHandle(named.path, mode == kReading ? O_RDONLY : O_WRONLY);
    if (handle < 0) FatalError(errno == ENOENT ? 68 : OpenError(errno, mode, named.path), site);
    TakeHandle(channel, handle, mode, site);
  } else if (named.device == kKeyboard) {
    // Standard input, a byte at a time, so that nothing is read ahead.
    channel.handle = STDIN_FILENO;
    channel.characterDevice = true;
    channel.bufferSize = 1;
  }
  channel.device = named.device;
  channel.canonicalPath = name;
}

void OpenFile(FileChannel& channel, std::string_view name, Mode mode, const Site& site) {
  if (mode == kWriting)
    for (const FileChannel* open : gChannels)
      if (open != nullptr && open->mode != kClosed && open->device == kFile &&
          open->canonicalPath == channel.canonicalPath)
        FatalError(55, site);
  std::string given(name);
  std::replace(given.begin(), given.end(), '\\', '/');
  const std::string path = MatchSpelling(given);
  if (mode == kWriting) {
    struct stat status {};
    if (stat(path.c_str(), &status) == 0) {
      if (S_ISDIR(status.st_mode)) FatalError(75, site);
      if (IsOpenFile(status)) FatalError(55, site);
    }
  }
  const int handle = OpenHandle(path, mode == kReading ? O_RDONLY : O_WRONLY | O_CREAT);
  if (handle < 0) FatalError(OpenError(errno, mode, path), site);
  TakeHandle(channel, handle, mode, site);
}

void Open(std::string_view name, int channel, Mode mode, const Site& site) {
  if (name.empty()) FatalError(52, site);
  const NamedDevice* named = FindNamedDevice(name);
  // The name checks come before the channel checks; a device name has none.
  const std::string canonical = named == nullptr ? CanonicalPath(name, site) : std::string();
  FileChannel& fresh = FreeChannel(channel, mode, site);
  if (named != nullptr) {
    OpenNamedDevice(fresh, *named, name, mode, site);
  } else {
    fresh.canonicalPath = canonical;
    OpenFile(fresh, name, mode, site);
  }
  fresh.moreData = mode == kReading;
  fresh.mode = mode;
}

// ---- reading ------------------------------------------------------------------

// Reads the next block in at kBlockSize, the unread bytes moved just in
// front of it; false when the source has ended and none are left. Inlined,
// like the other calls that end in a system call: the return from one costs
// the more, the more calls it has to return through.
[[gnu::always_inline]] inline bool ReadBlock(FileChannel& channel, const Site& site) {
  // A pipe or a device may keep the program waiting: the screen is brought
  // up to date first, so the count shown is never behind.
  if (!channel.hasIdentity) FlushConsole();
  const std::size_t rest = channel.count - channel.position;
  channel.plainTail = std::string::npos;
  std::memmove(channel.buffer.data() + kBlockSize - rest, channel.buffer.data() + channel.position, rest);
  channel.position = kBlockSize - rest;
  channel.count = kBlockSize;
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

// A file's lines go into its block as they are; a device (also one named by
// its path) takes each line on its own.
bool StoresRuns(const FileChannel& writing) { return writing.device == kFile && !writing.characterDevice; }

FileChannel& WritingChannel(int channel, const Site& site) {
  FileChannel& writing = ChannelInUse(channel, site);
  if (writing.mode == kReading) FatalError(54, site);
  return writing;
}

// The first flush cuts an existing file at its start; then the held bytes go
// out in one write.
[[gnu::always_inline]] inline void FlushChannel(FileChannel& channel, const Site& site) {
  if (channel.truncatePending) {
    int result;
    while ((result = ftruncate(channel.handle, 0)) != 0 && errno == EINTR) EndIfSignalled();
    if (result != 0) Fail(channel, TransferError(channel, errno), site);
    channel.truncatePending = false;  // only once the old content is gone
  }
  if (channel.position == 0) return;
  ssize_t written;
  while ((written = write(channel.handle, channel.buffer.data(), channel.position)) < 0 && errno == EINTR)
    EndIfSignalled();
  if (written < 0) Fail(channel, TransferError(channel, errno), site);
  if (static_cast<std::size_t>(written) < channel.position) Fail(channel, channel.characterDevice ? 57 : 61, site);
  channel.position = 0;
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
      if (reading.device == kFile && NextByte(reading, next, site) && next != kLF) --reading.position;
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

void OpenForReading(std::string_view name, int channel, const Site& site) { Open(name, channel, kReading, site); }

void OpenForWriting(std::string_view name, int channel, const Site& site) { Open(name, channel, kWriting, site); }

bool AtEnd(int channel, const Site& site) {
  FileChannel& reading = ChannelInUse(channel, site);
  if (reading.mode == kWriting) FatalError(54, site);
  if (reading.device == kKeyboard) FatalError(5, site);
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
  if (reading.moreData && reading.device == kFile) {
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
  if (!reading.moreData || reading.device != kFile) return {};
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
  if (writing.device == kScreen) {
    for (char byte : text) PutByte(static_cast<unsigned char>(byte));
    PutByte('\r');
    return;
  }
  if (writing.device == kConsole) {
    for (std::string_view rest = text; !rest.empty();) WriteDirect(TakeRun(rest, '\xFF'));
    WriteDirect("\r\n");
    return;
  }
  if (writing.characterDevice) {
    for (std::string_view rest = text; !rest.empty();) Store(writing, TakeRun(rest, kEndOfData), site);
  } else if (writing.device == kFile && text.size() + 2 <= writing.bufferSize - writing.position) {
    char* const at = writing.buffer.data() + writing.position;
    std::memcpy(at, text.data(), text.size());
    at[text.size()] = kCR;
    at[text.size() + 1] = kLF;
    writing.position += text.size() + 2;
    return;
  } else {
    Store(writing, text, site);
  }
  Store(writing, writing.device == kCom1 || writing.device == kCom2 ? "\r" : "\r\n", site);
  if (writing.characterDevice) FlushChannel(writing, site);
}

void WriteLines(int channel, std::string_view lines, const Site& site) {
  WritingChannel(channel, site);  // its errors even without a line
  while (!lines.empty()) {
    const std::size_t end = lines.find("\r\n");
    WriteLine(channel, lines.substr(0, end), site);
    lines.remove_prefix(std::min(end + 2, lines.size()));
  }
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

// At most the space there is.
void FillBlockSpace(int channel, std::size_t size, const Site& site) {
  FileChannel& writing = WritingChannel(channel, site);
  writing.position += std::min(size, writing.bufferSize - writing.position);
}

void CloseChannel(int channel, const Site& site) {
  if (channel < 1 || channel > kLastChannel) return;
  if (gChannels[static_cast<std::size_t>(channel)] == nullptr) return;
  FileChannel& open = *gChannels[static_cast<std::size_t>(channel)];
  if (open.mode == kClosed) return;
  if (open.mode == kWriting && !open.characterDevice) FlushChannel(open, site);
  const int error = Release(open);
  if (error != 0) FatalError(TransferError(open, error), site);
}

void CloseAll(const Site& site) {
  for (int channel = 1; channel <= kLastChannel; ++channel) CloseChannel(channel, site);
}

}  // namespace kaldo
