/*
 * Runs a program on a pseudo-terminal and feeds what it writes into libvterm, so that screen,
 * cursor and terminal settings can be read back. PumpOnce alone reads and writes the master side;
 * the sending and waiting methods loop around it until their condition or deadline. With a job
 * shell, the child's id, stops and end arrive as records that ReadReports turns into fields. The
 * screen readers look only at the emulator's state, so they show nothing newer than the last pump.
 * WaitForExit settles status_, and the destructor kills only while that is unset.
 */
#include "support/pty_screen.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "support/child_process.h"

namespace kaldo_test {

namespace {

constexpr int kSendMs = 5000;  // longest wait for the child to take typed keys
constexpr int kDrainMs = 2000;  // longest wait for output after the child ended
constexpr int kSliceMs = 10;    // how often a wait looks whether the child ended

int OnProperty(VTermProp prop, VTermValue* value, void* user) {
  auto* report = static_cast<TerminalReport*>(user);
  if (prop == VTERM_PROP_CURSORVISIBLE) report->cursorVisible = value->boolean != 0;
  if (prop == VTERM_PROP_CURSORSHAPE) report->cursorShape = value->number;
  return 1;
}

// The bytes only gather here, while vterm_input_write runs; PumpOnce then queues them for the
// child or drops them.
void OnOutput(const char* bytes, size_t length, void* user) {
  static_cast<TerminalReport*>(user)->answers.append(bytes, length);
}

// libvterm keeps a pointer to this table.
const VTermScreenCallbacks kScreenCallbacks = {
    nullptr, nullptr, nullptr, OnProperty, nullptr, nullptr, nullptr, nullptr};

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+2500, for example, becomes E2 94 80: the top four bits, then two groups of six.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

PtySession::PtySession(const std::vector<std::string>& args, const PtyOptions& options)
    : rows_(options.rows), cols_(options.cols), answerQueries_(options.answerQueries) {
  vt_ = vterm_new(rows_, cols_);
  vterm_set_utf8(vt_, 1);
  // libvterm keeps the address of report_, so the session must stay where it was built.
  vterm_output_set_callback(vt_, OnOutput, &report_);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_set_callbacks(screen_, &kScreenCallbacks, &report_);
  vterm_screen_enable_altscreen(screen_, 1);
  // The callbacks are set before this reset, so that properties announced during it already reach
  // report_.
  vterm_screen_reset(screen_, 1);

  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows_);
  size.ws_col = static_cast<unsigned short>(cols_);
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, &size) < 0) {
    ADD_FAILURE() << "openpty: " << std::strerror(errno);
    return;
  }
  // Numbers of 3 and up keep both ends clear of 0, 1 and 2, where the child's descriptors are
  // placed.
  master_ = MoveHigh(master);
  slave_ = MoveHigh(slave);
  // PumpOnce must never hang in read or write, whatever the child does. The slave is a separate
  // open file and keeps blocking.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  tcgetattr(slave_, &termiosBefore_);

  ChildPlan plan;
  plan.argv.push_back(options.program);
  plan.argv.insert(plan.argv.end(), args.begin(), args.end());
  // Changes apply in order, so the caller's entries, appended last, win: "TERM=linux" there
  // replaces TERM=xterm.
  std::vector<std::string> env = {"LC_ALL", "LC_CTYPE", "LANG=C.UTF-8", "TERM=xterm"};
  env.insert(env.end(), options.env.begin(), options.env.end());
  plan.env = EnvironmentWith(env);

  std::string stdinPath = options.stdinPath;
  if (options.stdinBytes) {
    stdinPath = files_.Path("stdin");
    WriteFile(stdinPath, *options.stdinBytes);
  }
  plan.stdinFd = stdinPath.empty() ? slave_ : OpenHigh(stdinPath, O_RDONLY);
  plan.stdoutFd = options.stdoutPath.empty() ? slave_
                                             : OpenHigh(options.stdoutPath, O_WRONLY | O_CREAT | O_TRUNC);
  plan.stderrFd = slave_;
  plan.controllingTty = slave_;
  if (!options.cwd.empty()) plan.dirFd = OpenHigh(options.cwd, O_RDONLY | O_DIRECTORY);

  // A file that could not be opened has already failed the test in OpenHigh; then nothing is
  // started and pid_ stays -1.
  if (plan.stdinFd >= 0 && plan.stdoutFd >= 0 && (options.cwd.empty() || plan.dirFd >= 0)) {
    if (options.job == PtyOptions::Job::None) {
      pid_ = StartChild(plan);
    } else {
      const ShellJob job = StartJob(plan, options.job == PtyOptions::Job::Foreground);
      shell_ = job.shell;
      commands_ = job.commands;
      reports_ = job.reports;
      // The child is the shell's, not ours, so its id is known only once the kStarted report has
      // been read.
      if (!PumpUntil([this] { return pid_ > 0; }, kSendMs)) ADD_FAILURE() << "the shell did not start the child";
    }
  }
  // The child has its own copies by now. slave_ is spared, since the settings are read through it
  // later.
  for (int fd : {plan.stdinFd, plan.stdoutFd, plan.dirFd}) {
    if (fd >= 0 && fd != slave_) close(fd);
  }
}

PtySession::~PtySession() {
  // A shell that never reported a child must be ended too. Once status_ is set the process is
  // reaped, and its id may belong to another.
  if ((pid_ > 0 || shell_ > 0) && !status_) KillChild();
  for (int fd : {master_, commands_, reports_}) {
    if (fd >= 0) close(fd);
  }
  CloseSlave();
  vterm_free(vt_);
}

// A timeout or an interrupted poll also gives true. False means there is neither output to expect
// nor anything to send, and it comes back without waiting, so a caller that goes on looping has to
// sleep itself.
bool PtySession::PumpOnce(int ms) {
  if (master_ < 0) return false;
  short events = 0;
  if (!outputEnded_) events |= POLLIN;
  if (!toTerminal_.empty()) events |= POLLOUT;
  if (events == 0) return false;

  pollfd fds[2] = {{master_, events, 0}, {reports_, POLLIN, 0}};
  // With no report pipe only the first entry is polled, and the second keeps the revents of 0 it
  // was built with.
  if (poll(fds, reports_ >= 0 ? 2 : 1, ms) <= 0) return true;
  if (fds[1].revents != 0) ReadReports();
  const pollfd& fd = fds[0];
  if ((fd.revents & POLLOUT) != 0) {
    ssize_t n = write(master_, toTerminal_.data(), toTerminal_.size());
    if (n > 0) {
      // The terminal may take only part; the rest stays queued in order for the next call.
      toTerminal_.erase(0, static_cast<size_t>(n));
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      toTerminal_.clear();  // nobody will ever read it
    }
  }
  // A hangup still leads to a read, because output may be left; the read itself tells when the end
  // is reached.
  if ((fd.revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !outputEnded_) {
    char buffer[4096];
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) {
      output_.append(buffer, static_cast<size_t>(n));
      vterm_input_write(vt_, buffer, static_cast<size_t>(n));
      if (answerQueries_) toTerminal_ += report_.answers;
      report_.answers.clear();
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      outputEnded_ = true;  // EIO: no process holds the terminal any more
    }
  }
  return true;
}

// Output is read while the keys wait, since a child blocked on writing would not get round to
// reading them.
void PtySession::Send(const std::string& bytes) {
  if (master_ < 0) {
    ADD_FAILURE() << "Send after the terminal was closed";
    return;
  }
  toTerminal_ += bytes;
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kSendMs);
  while (!toTerminal_.empty() && Clock::now() < deadline) {
    if (!PumpOnce(MillisecondsUntil(deadline))) break;
  }
  if (!toTerminal_.empty()) ADD_FAILURE() << "the child did not take the typed keys";
}

void PtySession::Pump(int ms) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < deadline) {
    if (!PumpOnce(MillisecondsUntil(deadline))) return;
  }
}

// The screen is looked at before the first pump, so text already shown returns at once. Row cuts
// trailing blanks, so a text ending in a blank matches only where something follows it in the row.
bool PtySession::WaitForText(const std::string& text, int ms) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
  while (Screen().find(text) == std::string::npos) {
    if (Clock::now() >= deadline || !PumpOnce(MillisecondsUntil(deadline))) {
      return Screen().find(text) != std::string::npos;
    }
  }
  return true;
}

// A second call returns the stored status without pumping; -1 means no child was started.
int PtySession::WaitForExit(int ms) {
  if (status_) return *status_;
  if (pid_ <= 0) return -1;
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
  while (!status_) {
    if (shell_ > 0) {
      ReadReports();
      status_ = jobStatus_;
      if (status_) KillAndReap(shell_);  // the shell ends once it has reported the end
    } else {
      status_ = ReapIfEnded(pid_);
    }
    if (status_) break;
    if (Clock::now() >= deadline) {
      status_ = KillChild();
      ADD_FAILURE() << "killed after " << ms << " ms; screen:\n" << Screen();
      break;
    }
    // Our own open slave_ keeps the terminal from reporting an end, so the child's end wakes no
    // poll and has to be looked for every slice.
    int slice = std::min(kSliceMs, MillisecondsUntil(deadline));
    if (!PumpOnce(slice)) std::this_thread::sleep_for(std::chrono::milliseconds(slice));
  }

  // The settings have to be read before CloseSlave gives up the descriptor.
  termios after{};
  if (slave_ >= 0 && tcgetattr(slave_, &after) == 0) termiosAfter_ = after;
  // With the last slave descriptor closed, the master reads what is left and
  // then reports the end.
  CloseSlave();
  // A process left behind that still holds the terminal would put off its end, hence the limit.
  Clock::time_point drainEnd = Clock::now() + std::chrono::milliseconds(kDrainMs);
  while (Clock::now() < drainEnd && PumpOnce(MillisecondsUntil(drainEnd))) {
  }
  return *status_;
}

bool PtySession::PumpUntil(const std::function<bool()>& done, int ms) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    const int slice = std::min(kSliceMs, MillisecondsUntil(deadline));
    if (!PumpOnce(slice)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(slice));
      // PumpOnce returned before polling, so the reports must be fetched here or `done` might
      // never come true.
      ReadReports();
    }
  }
  return true;
}

// Empties the non-blocking pipe, applying records in order: a stop and a continue read together
// leave stoppedBy_ at 0.
void PtySession::ReadReports() {
  JobReport report{};
  ssize_t n = -1;
  while (reports_ >= 0 && (n = read(reports_, &report, sizeof report)) == static_cast<ssize_t>(sizeof report)) {
    if (report.kind == JobReport::kStarted) pid_ = report.value;
    if (report.kind == JobReport::kStopped) stoppedBy_ = report.value;
    if (report.kind == JobReport::kContinued) stoppedBy_ = 0;
    if (report.kind == JobReport::kEnded) jobStatus_ = report.value;
    if (report.kind == JobReport::kDone) ++commandsDone_;
  }
  if (reports_ >= 0 && n == 0) {
    close(reports_);  // the shell has ended: nothing more to poll for
    reports_ = -1;
  }
}

void PtySession::Command(char command) {
  if (commands_ < 0) {
    ADD_FAILURE() << "no shell: the session was started without PtyOptions::job";
    return;
  }
  // The count must rise above its value before the write, so commands already counted do not pass
  // for this one.
  const int before = commandsDone_;
  if (write(commands_, &command, 1) != 1) ADD_FAILURE() << "writing to the shell: " << std::strerror(errno);
  if (!PumpUntil([&] { return commandsDone_ > before; }, kSendMs)) {
    ADD_FAILURE() << "the shell did not carry out '" << command << "'";
  }
}

// The child's end also stops the wait, so 0 can mean that it ended as well as a timeout.
int PtySession::WaitForStop(int ms) {
  PumpUntil([this] { return stoppedBy_ != 0 || jobStatus_; }, ms);
  return stoppedBy_;
}

void PtySession::TakeTerminalBack() { Command(kTakeTerminal); }

void PtySession::Foreground() {
  Command(kForeground);
  // kDone only says that the command was carried out; the continue is a report of its own. An
  // ended child counts too.
  if (!PumpUntil([this] { return stoppedBy_ == 0 || jobStatus_; }, kSendMs)) {
    ADD_FAILURE() << "the child did not continue; stopped by signal " << stoppedBy_;
  }
}

int PtySession::KillChild() {
  if (shell_ < 0) return KillAndReap(pid_);
  // A child whose end is already reported must not be signalled, as its id may have been reused.
  ReadReports();
  // The shell reaps the child only after reporting its end, read just above.
  if (!jobStatus_ && pid_ > 0) kill(-pid_, SIGKILL);
  KillAndReap(shell_);
  // Reports are not read again after the kill, so a child killed here gives 128 + 9 = 137.
  return jobStatus_ ? *jobStatus_ : 128 + SIGKILL;
}

termios PtySession::TermiosNow() const {
  termios now{};
  if (slave_ < 0 || tcgetattr(slave_, &now) != 0) ADD_FAILURE() << "no terminal settings to read";
  return now;
}

// Goes to the emulator alone: the child learns nothing of it, and output_ is unchanged. The
// emulator's cursor moves to the top left.
void PtySession::ClearScreen() {
  const char erase[] = "\x1b[H\x1b[2J";
  vterm_input_write(vt_, erase, sizeof erase - 1);
}

void PtySession::Hangup() {
  if (master_ >= 0) close(master_);
  // With -1 here PumpOnce returns false at once, and the destructor does not close the descriptor
  // again.
  master_ = -1;
  toTerminal_.clear();
}

void PtySession::Resize(int rows, int cols) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  if (ioctl(master_, TIOCSWINSZ, &size) != 0) ADD_FAILURE() << "TIOCSWINSZ: " << std::strerror(errno);
  // Row, Cell and Screen take their bounds from these, so they must change together with the
  // emulator's size.
  rows_ = rows;
  cols_ = cols;
  vterm_set_size(vt_, rows, cols);
}

void PtySession::FillTerminal() {
  // A descriptor of its own: the child's descriptors must keep blocking.
  const int fd = open(ptsname(master_), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    ADD_FAILURE() << "opening the terminal: " << std::strerror(errno);
    return;
  }
  const std::string nuls(4096, '\0');
  std::size_t total = 0;
  // An interrupted write is tried again and adds nothing; the loop ends when the full terminal
  // refuses more.
  for (ssize_t n; (n = write(fd, nuls.data(), nuls.size())) > 0 || (n < 0 && errno == EINTR);)
    total += n > 0 ? static_cast<std::size_t>(n) : 0;
  close(fd);
  if (total == 0) ADD_FAILURE() << "the terminal took no bytes";
}

void PtySession::CloseSlave() {
  if (slave_ >= 0) close(slave_);
  slave_ = -1;
}

termios PtySession::TermiosAfterExit() const {
  if (!termiosAfter_) {
    ADD_FAILURE() << "no terminal settings after the end (WaitForExit not called, or hung up)";
    return {};
  }
  return *termiosAfter_;
}

std::string PtySession::Row(int r) const {
  if (r < 1 || r > rows_) {
    ADD_FAILURE() << "row " << r << " is off the screen";
    return "";
  }
  std::string text;
  for (int c = 0; c < cols_;) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{r - 1, c}, &cell);
    // An erased cell holds no character but still takes a column.
    if (cell.chars[0] == 0) text += ' ';
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
      AppendUtf8(text, cell.chars[i]);
    }
    // A wide character has width 2, so its second column is skipped; at least 1 keeps the loop
    // moving.
    c += std::max(1, static_cast<int>(cell.width));
  }
  // In a blank row nothing is found, and npos + 1 wraps to 0, which erases the whole text.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

char32_t PtySession::Cell(int r, int c) const {
  if (r < 1 || r > rows_ || c < 1 || c > cols_) {
    ADD_FAILURE() << "cell " << r << "," << c << " is off the screen";
    return 0;
  }
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{r - 1, c - 1}, &cell);
  // Only the base character is returned; Row also adds the combining ones.
  return cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
}

std::string PtySession::Screen() const {
  std::string text;
  for (int r = 1; r <= rows_; ++r) text += Row(r) + (r < rows_ ? "\n" : "");
  return text;
}

Position PtySession::Cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  // libvterm counts from 0, so its top left (0, 0) becomes 1,1.
  return Position{pos.row + 1, pos.col + 1};
}

std::string TermiosText(const termios& t) {
  // The labels take 31 characters and four 32-bit octal values at most 12 each: 79 and the final
  // NUL fit.
  char flags[96];
  std::snprintf(flags, sizeof flags, "iflag=%#o oflag=%#o cflag=%#o lflag=%#o cc=", t.c_iflag, t.c_oflag,
                t.c_cflag, t.c_lflag);
  std::string text = flags;
  for (int i = 0; i < NCCS; ++i) text += std::to_string(t.c_cc[i]) + (i + 1 < NCCS ? "," : "");
  return text;
}

}  // namespace kaldo_test
