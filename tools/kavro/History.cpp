#include "tools/kavro/History.h"

#include <editline/readline.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/SavedFile.h"

namespace kavro::runner {

namespace {

// What is read of a history file: its last MiB, lines of at most 4 KiB (four times that in the
// editor's escaped form).
constexpr std::size_t ReadBytes = 1 << 20;
constexpr std::size_t LineBytes = 4096;
// The first line of the line editor's own history format.
constexpr std::string_view Cookie = "_HiStOrY_V2_";

// The file as read: its text, whether that starts within a line, whether it is in the editor's
// own format.
struct Tail {
  std::string text;
  bool cut = false;
  bool ours = false;
};

bool repeatsLast(const std::string& line) {
  HIST_ENTRY* last = history_length > 0 ? history_get(history_base + history_length - 1) : nullptr;
  return last && line == last->line;
}

// The editor's list made the tail's lines. A file the editor did not write (lines of another
// program's history, say) is read a line an entry, and kept so: the next save writes them back.
// The editor's own file holds its lines in an escaped form that only the editor's own reading
// undoes: the lines kept go to it through a file in memory.
bool fillList(const Tail& tail) {
  std::deque<std::string_view> lines;
  const std::size_t limit = tail.ours ? 4 * LineBytes : LineBytes;
  for (std::size_t at = 0, first = 1; at < tail.text.size(); first = 0) {
    std::size_t end = tail.text.find('\n', at);
    if (end == std::string::npos) end = tail.text.size();
    std::string_view text(tail.text.data() + at, end - at);
    at = end + 1;
    // The first line of a cut file may be the end of a longer one.
    if ((first && tail.cut) || text == Cookie) continue;
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (text.size() > limit || text.find('\0') != std::string_view::npos ||
        text.find_first_not_of(" \t") == std::string_view::npos)
      continue;
    lines.push_back(text);
    if (lines.size() > std::size_t(History::Lines)) lines.pop_front();
  }
  clear_history();
  if (!tail.ours) {
    for (std::string_view text : lines) add_history(std::string(text).c_str());
    return true;
  }
  std::string text = std::string(Cookie) + "\n";
  for (std::string_view line : lines) (text += line) += '\n';
  const int fd = ::memfd_create("history", MFD_CLOEXEC);
  bool filled = fd >= 0;
  for (std::size_t put = 0; filled && put < text.size();) {
    const ssize_t n = ::write(fd, text.data() + put, text.size() - put);
    if (n > 0) put += std::size_t(n);
    filled = n > 0 || (n < 0 && errno == EINTR);
  }
  filled = filled && read_history(("/proc/self/fd/" + std::to_string(fd)).c_str()) == 0;
  const int error = errno;
  if (fd >= 0) ::close(fd);
  errno = error;
  return filled;
}

// The editor's list in its own format: a first line of its own and then each entry as one line (a
// new line in it escaped). The editor writes it, through a file in memory; its own save answers
// success even when what it wrote did not all go (it checks none of its writes): a text without
// every line would cut the history of every earlier session, and is none.
std::optional<std::string> editorText() {
  const int fd = ::memfd_create("history", MFD_CLOEXEC);
  if (fd < 0) return std::nullopt;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  std::optional<std::string> text;
  if (write_history(path.c_str()) == 0) {
    std::ifstream in(path, std::ios::binary);
    std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto lines = static_cast<std::size_t>(std::count(whole.begin(), whole.end(), '\n'));
    if (!in.bad() && (whole.empty() || whole.back() == '\n') &&
        lines == static_cast<std::size_t>(history_length) + 1)
      text = std::move(whole);
  }
  const int error = errno;
  ::close(fd);
  errno = text ? 0 : (error ? error : EIO);
  return text;
}

}  // namespace

History::History(std::string file)
    : file_(std::move(file)),
      saved_(
          file_,
          [this](platform::SaveFailure failure, int error, const std::string&) {
            if (failure == platform::SaveFailure::Turn)
              sayOnce(std::string("its folder cannot be locked (") + std::strerror(error) + ")");
            else if (failure == platform::SaveFailure::Write)
              sayOnce(std::strerror(error));
            else if (error == EINVAL)
              sayOnce("it is not a regular file; it is left as it is");
            else
              sayOnce(std::string("it did not read (") + std::strerror(error) + "); it is left as it is");
          },
          ReadBytes, true) {}

History::~History() = default;

void History::load() {
  using_history();
  stifle_history(Lines);
  // Sessions of earlier versions left their copies as "kavro_history." and six letters or digits.
  const platform::SavedFile::Reading reading = saved_.read(platform::LeftoverNames::HiddenAndPlain);
  if (!reading.failed()) take(reading);
}

// The file's lines (of its last MiB) into the editor's list, in place of what it held. A file cut
// to its tail is taken as the editor's own, which every save writes.
bool History::take(const platform::SavedFile::Reading& reading) {
  Tail tail;
  if (reading.bytes) tail.text = platform::stringFromData(*reading.bytes);
  tail.cut = reading.cut;
  tail.ours =
      tail.cut || (tail.text.size() > Cookie.size() && tail.text.compare(0, Cookie.size(), Cookie) == 0 &&
                   (tail.text[Cookie.size()] == '\n' || tail.text[Cookie.size()] == '\r'));
  if (fillList(tail)) return true;
  sayOnce(std::string("its lines could not be taken in (") + std::strerror(errno) + "); it is left as it is");
  return false;
}

void History::add(const std::string& line) {
  if (line.find_first_not_of(" \t") == std::string::npos || repeatsLast(line)) return;
  add_history(line.c_str());
  unsaved_.push_back(line);
  if (unsaved_.size() > std::size_t(Lines)) unsaved_.pop_front();
  save();
}

// What was typed may hold names and passwords: the file is the user's alone, as the rest of the
// home, whatever the permissions of the file it replaces. Saved through the step of every file a
// run saves whole: read again when another session saved, this session's lines added, the whole
// written beside it and renamed over it, in the folder's turn.
void History::save() {
  bool written = true;
  const bool saved = saved_.save(
      [this](const platform::SavedFile::Reading& reading) {
        if (!take(reading)) return false;
        for (const std::string& line : unsaved_)
          if (!repeatsLast(line)) add_history(line.c_str());
        return true;
      },
      [&written]() -> std::optional<platform::Data> {
        auto text = editorText();
        written = text.has_value();
        if (!text) return std::nullopt;
        return platform::dataFromString(*text);
      });
  if (!written) sayOnce(std::strerror(errno ? errno : EIO));
  if (saved && written) unsaved_.clear();
}

void History::sayOnce(const std::string& why) {
  if (said_) return;
  said_ = true;
  std::fprintf(stderr, "kavro: cannot keep the history in %s: %s\n", file_.c_str(), why.c_str());
}

}  // namespace kavro::runner
