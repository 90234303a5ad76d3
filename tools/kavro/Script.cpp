#include "tools/kavro/Script.h"

#include <istream>
#include <string_view>

namespace kavro::runner {

bool ScriptLineReader::next(std::string& line) {
  constexpr std::string_view Mark = "\xEF\xBB\xBF";
  line.clear();
  bool any = false;
  // An editor's byte-order mark before the first line goes as it is read: the limit is the line's.
  bool mayBeMarked = number_ == 0;
  for (int c; (c = in_.get()) != std::char_traits<char>::eof();) {
    any = true;
    if (c == '\n') break;
    line += static_cast<char>(c);
    if (mayBeMarked && line.size() == Mark.size()) {
      mayBeMarked = false;
      if (line == Mark) line.clear();
    }
    // A NUL byte is no text (/dev/zero): reading stops at it, as it stops at the limit.
    if (c == 0 || line.size() > std::size_t(ScriptLimit)) break;
  }
  if (!any) return false;
  ++number_;
  if (line.size() > std::size_t(ScriptLimit))
    refusal_ = "the line is longer than " + std::to_string(ScriptLimit >> 20) + " MiB";
  else if (line.find('\0') != std::string::npos)
    refusal_ = "the line holds a NUL byte: the script is no text";
  return refusal_.empty();
}

bool ScriptLineReader::failed() const { return in_.bad(); }

void ScriptBlocks::enter(int number, bool runs, std::string whyNot) {
  open_.push_back(number);
  if (skipping_ > 0) {
    ++skipping_;
  } else if (!runs) {
    skipping_ = 1;
    skippedBecause_ = std::move(whyNot);
  }
}

bool ScriptBlocks::leave() {
  if (open_.empty()) return false;
  open_.pop_back();
  if (skipping_ > 0 && --skipping_ == 0) skippedBecause_.clear();
  return true;
}

void TourPictures::named(int line, std::string picture, std::string missedBecause) {
  pictures_.push_back(Picture{line, std::move(picture), false, std::move(missedBecause)});
}

void TourPictures::written() { pictures_.back().written = true; }

const TourPictures::Picture* TourPictures::firstMissed() const {
  for (const Picture& p : pictures_)
    if (!p.written && !p.name.ends_with("-guide.png")) return &p;
  return nullptr;
}

}  // namespace kavro::runner
