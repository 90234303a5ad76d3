// The parts a script is read with, each alone: its lines and their limits, its blocks, and the
// pictures a tour must write.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tools/kavro/Script.h"

namespace kavro::runner {
namespace {

// A stream's lines are held to the limits of a whole file: a line of 4 MiB is read, one byte more
// is refused, as is a NUL byte; an editor's byte-order mark goes from the first line alone, and the
// last line may end without its newline.
TEST(ScriptLineReader, HoldsAStreamsLinesToTheLimitsOfAFile) {
  std::istringstream marked("\xEF\xBB\xBFshow\n\xEF\xBB\xBFtap\n\nlast");
  ScriptLineReader lines(marked);
  std::string line;
  for (const std::string expected : {"show", "\xEF\xBB\xBFtap", "", "last"}) {
    ASSERT_TRUE(lines.next(line)) << expected;
    EXPECT_EQ(line, expected);
  }
  EXPECT_FALSE(lines.next(line));
  EXPECT_EQ(lines.number(), 4);
  EXPECT_EQ(lines.refusal(), "");
  EXPECT_FALSE(lines.failed());

  // The limit is the line's as read, a first line's mark not counted: a line of the limit comes
  // whole and the next one after it; a byte more is refused, wherever it stands.
  for (const bool mark : {false, true}) {
    for (const bool first : {true, false}) {
      for (const std::size_t extra : {std::size_t(0), std::size_t(1)}) {
        SCOPED_TRACE(std::string(mark ? "marked " : "") + (first ? "first line" : "second line") + " +" +
                     std::to_string(extra));
        const std::string longLine(std::size_t(ScriptLimit) + extra, 'x');
        std::istringstream in(std::string(mark ? "\xEF\xBB\xBF" : "") + (first ? "" : "show\n") + longLine +
                              "\nshow\n");
        ScriptLineReader reader(in);
        if (!first) {
          ASSERT_TRUE(reader.next(line));
        }
        const int at = first ? 1 : 2;
        if (extra == 0) {
          ASSERT_TRUE(reader.next(line));
          EXPECT_EQ(line.size(), longLine.size());
          EXPECT_TRUE(line == longLine) << "no cut";
          ASSERT_TRUE(reader.next(line));
          EXPECT_EQ(line, "show");
          EXPECT_EQ(reader.number(), at + 1);
          EXPECT_EQ(reader.refusal(), "");
        } else {
          EXPECT_FALSE(reader.next(line));
          EXPECT_EQ(reader.number(), at);
          EXPECT_EQ(reader.refusal(), "the line is longer than 4 MiB");
        }
      }
    }
  }

  std::istringstream zero(std::string("show\nta\0p\nshow\n", 15));
  ScriptLineReader reader(zero);
  ASSERT_TRUE(reader.next(line));
  EXPECT_FALSE(reader.next(line));
  EXPECT_EQ(reader.number(), 2);
  EXPECT_EQ(reader.refusal(), "the line holds a NUL byte: the script is no text");
}

// A block whose target is not there skips its lines, and the blocks inside it whatever their
// targets, until its own "end"; the reason is the outermost skipped block's.
TEST(ScriptBlocks, ABlockNotOnScreenSkipsItsLinesAndTheBlocksInIt) {
  ScriptBlocks blocks;
  EXPECT_FALSE(blocks.leave()) << "an end without an if";
  blocks.enter(1, true, "one");
  EXPECT_FALSE(blocks.skipping());
  blocks.enter(2, false, "two");
  blocks.enter(3, true, "three");
  EXPECT_TRUE(blocks.skipping());
  EXPECT_EQ(blocks.skippedBecause(), "two");
  EXPECT_EQ(blocks.innermost(), 3);
  ASSERT_TRUE(blocks.leave());
  EXPECT_TRUE(blocks.skipping());
  ASSERT_TRUE(blocks.leave());
  EXPECT_FALSE(blocks.skipping());
  EXPECT_EQ(blocks.skippedBecause(), "");
  EXPECT_EQ(blocks.innermost(), 1);
  ASSERT_TRUE(blocks.leave());
  EXPECT_EQ(blocks.innermost(), 0);
}

// The first picture a tour named and did not write is the one said; a first-time guide's need not be.
TEST(TourPictures, TheFirstNotWrittenIsSaidButAGuidesNeedNotBe) {
  TourPictures pictures;
  pictures.named(1, "01-home.png", "");
  pictures.written();
  EXPECT_EQ(pictures.firstMissed(), nullptr);
  pictures.named(2, "02-results-guide.png", "skipped");
  EXPECT_EQ(pictures.firstMissed(), nullptr);
  pictures.named(3, "03-login.png", "skipped");
  pictures.named(4, "04-report.png", "skipped");
  ASSERT_NE(pictures.firstMissed(), nullptr);
  EXPECT_EQ(pictures.firstMissed()->line, 3);
  EXPECT_EQ(pictures.firstMissed()->missedBecause, "skipped");
}

}  // namespace
}  // namespace kavro::runner
