#pragma once
#include <iosfwd>
#include <string>
#include <vector>

namespace kavro::runner {

// The most a script file may hold (it is read whole before its first line runs), and so the most a
// line of a stream may.
inline constexpr long long ScriptLimit = 4LL << 20;

// The lines of a script as a stream gives them, held to the limits of a whole file.
class ScriptLineReader {
 public:
  explicit ScriptLineReader(std::istream& in) : in_(in) {}

  // The next line without its newline (the first without an editor's byte-order mark); the last
  // line of the stream need not end with one. False at the end, or at a line that is refused
  // (refusal() says why): one that holds a NUL byte (/dev/zero) or is longer than ScriptLimit.
  bool next(std::string& line);
  // The number of the line last read, from 1.
  int number() const { return number_; }
  const std::string& refusal() const { return refusal_; }
  // Reading stopped on a failure of the stream, not at its end.
  bool failed() const;

 private:
  std::istream& in_;
  int number_ = 0;
  std::string refusal_;
};

// The "if" ... "end" blocks of a script: which are open, and whether the lines now are skipped.
class ScriptBlocks {
 public:
  // An "if" on line number; runs tells whether its lines run (asked only when the lines around it
  // run), and whyNot, when they do not, what it looked for.
  void enter(int number, bool runs, std::string whyNot);
  // An "end": false when no block is open.
  bool leave();
  bool skipping() const { return skipping_ > 0; }
  // Why the lines now are skipped ("" when they are not).
  const std::string& skippedBecause() const { return skippedBecause_; }
  // The line of the innermost "if" not ended yet; 0 outside every block.
  int innermost() const { return open_.empty() ? 0 : open_.back(); }

 private:
  std::vector<int> open_;
  int skipping_ = 0;  // how many of the open blocks are skipped
  std::string skippedBecause_;
};

// The pictures a tour names, each of which it must write, but a first-time guide's (written only
// where the guide shows, the first time its screen opens).
class TourPictures {
 public:
  struct Picture {
    int line;
    std::string name;
    bool written = false;
    std::string missedBecause;
  };
  // A "snap" line; missedBecause says why it will not run, if it will not.
  void named(int line, std::string picture, std::string missedBecause);
  // The picture named last was written.
  void written();
  // The first picture that should have been written and was not; nullptr when none.
  const Picture* firstMissed() const;

 private:
  std::vector<Picture> pictures_;
};

}  // namespace kavro::runner
