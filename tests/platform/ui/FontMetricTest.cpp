#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/foundation/Text.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/ui/AdvanceFile.h"
#include "platform/ui/Font.h"
#include "platform/ui/GlyphRenderer.h"
#include "platform/ui/Label.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/TextMetrics.h"
#include "tests/platform/ui/UITest.h"
#include "tests/support/TempDir.h"

namespace kavro::test {
namespace {

using namespace platform;

// A skin names fonts by family and weight; a name outside the known families and weights is no font,
// whatever its length, so the skin keeps its own default.
TEST(FontTest, NamedFontsAreTheKnownFamiliesAndWeightsOnly) {
  for (std::string family : {"Helvetica", "Arial", "Courier", "Georgia", "STHeitiSC"})
    for (auto [suffix, bold] : std::vector<std::pair<std::string, bool>>{
             {"", false}, {"-Bold", true}, {"-Light", false}, {"-Medium", true}}) {
      auto font = Font::fontWithName(family + suffix, 15.5);
      ASSERT_TRUE(font) << family + suffix;
      EXPECT_EQ(font->fontName(), family + suffix);
      EXPECT_EQ(font->pointSize(), 15.5);
      EXPECT_EQ(font->isBold(), bold) << family + suffix;
    }
  EXPECT_EQ(Font::fontWithName("System", 11), Font::systemFontOfSize(11));
  EXPECT_EQ(Font::fontWithName("System-Bold", 11), Font::boldSystemFontOfSize(11));
  // Shorter than, as long as, and longer than the family names; a family with an unknown weight,
  // in other case, or as a prefix of something else.
  for (std::string_view unknown :
       {"", "Times", "Arial-", "Verdana99", "123456789", "Helvetica-Oblique", "helvetica", "ArialBold",
        "Courier-Bold-Bold", "STHeitiSC-Black", "system"})
    EXPECT_FALSE(Font::fontWithName(unknown, 12)) << unknown;
}

// Text measured and drawn with the installed font (tools/deps.sh installs one).
class FontMetricTest : public UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    font = GlyphRenderer::systemFont();
    if (!font) GTEST_SKIP() << "no font installed (fonts-wqy-microhei)";
    TextMetrics::setFont(font);
  }
  void TearDown() override {
    TextMetrics::setFont(GlyphRenderer::systemFont());
    UITest::TearDown();
  }

  // The bounding box, in points, of the pixels drawn in pure red (the text) in the picture.
  static Rect inkBox(const Image& image) {
    const Bitmap& bm = *image.bitmap();
    int x0 = bm.width(), y0 = bm.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < bm.height(); ++y)
      for (int x = 0; x < bm.width(); ++x) {
        Pixel p = bm.pixelAt(x, y);
        if (p.r - p.g < 40 || p.r - p.b < 40) continue;
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
    if (x1 < 0) return Rect();
    double s = image.scale();
    return Rect(x0 / s, y0 / s, (x1 + 1 - x0) / s, (y1 + 1 - y0) / s);
  }

  std::shared_ptr<GlyphRenderer> font;
};

TEST_F(FontMetricTest, AdvancesAreTheFontsOwnAndScaleWithTheSize) {
  EXPECT_EQ(TextMetrics::font(), font);
  EXPECT_EQ(GlyphRenderer::systemFont(), font) << "looked up once, then shared";
  Font f14 = Font::systemFontOfSize(14), f28 = Font::systemFontOfSize(28);
  // Proportional: the fixed metric would give "i" and "W" the same half em.
  EXPECT_LT(TextMetrics::advance(U'i', 14), TextMetrics::advance(U'W', 14));
  EXPECT_GT(TextMetrics::advance(U'中', 14), 0);
  EXPECT_EQ(TextMetrics::advance(0x301, 14), 0) << "a combining accent takes no room";
  EXPECT_EQ(TextMetrics::advance(U'\t', 14), TextMetrics::advance(U' ', 14));
  const std::string text = "上海浦江 2013-05-20 Marketing";
  double w14 = TextMetrics::widthOfText(text, f14);
  EXPECT_DOUBLE_EQ(TextMetrics::widthOfText(text, f28), 2 * w14);
  EXPECT_DOUBLE_EQ(font->widthOfLine(text, 14), w14) << "pictures measure as layout does";
  EXPECT_EQ(TextMetrics::sizeWithFont(text, f14), (Size{std::ceil(w14), 17}));
  EXPECT_DOUBLE_EQ(TextMetrics::widthOfText("e\u0301", f14), TextMetrics::widthOfText("e", f14));

  // Wrapping and cutting follow the same advances.
  double wide = TextMetrics::widthOfText("上海浦江", f14);
  EXPECT_EQ(TextMetrics::linesForText("上海浦江上海浦江", f14, wide, LineBreakMode::WordWrap),
            (std::vector<std::string>{"上海浦江", "上海浦江"}));
  EXPECT_EQ(TextMetrics::truncateLine("上海浦江", f14, wide, LineBreakMode::TailTruncation), "上海浦江");
  EXPECT_NE(TextMetrics::truncateLine("上海浦江", f14, wide - 1, LineBreakMode::TailTruncation), "上海浦江");
  // Shrinking to fit lands on the size whose width is the room given.
  double actual = 0;
  TextMetrics::sizeWithFont(text, f28, 1, &actual, w14, LineBreakMode::TailTruncation);
  EXPECT_DOUBLE_EQ(actual, 14);
}

// A constrained size is the widest of the lines wrapping gives, whether the text is one line that
// fits (measured in one pass) or has to be wrapped.
TEST_F(FontMetricTest, AConstrainedSizeIsTheWidestOfTheWrappedLines) {
  const Font f = Font::systemFontOfSize(14);
  auto wrapped = [&](const std::string& text, double width) {
    auto lines = TextMetrics::linesForText(text, f, width, LineBreakMode::WordWrap);
    double w = 0;
    for (const auto& l : lines) w = std::max(w, TextMetrics::widthOfText(l, f));
    w = std::ceil(w - 1e-9);
    if (width > 0) w = std::min(w, width);
    return Size{w, TextMetrics::lineHeight(f) * double(lines.size())};
  };
  const double fits = TextMetrics::widthOfText("上海 Marketing", f);
  for (const std::string text : {"上海 Marketing", "上海 Marketing   ", "  上海 Marketing", "上海\nMarketing",
                                 "上海\u2028Marketing", "e\u0301 \t", "   ", "\xff\xfe 上海"}) {
    for (double width : {0.0, fits, std::floor(fits), fits + 40, 20.0}) {
      SCOPED_TRACE(text + " in " + std::to_string(width));
      EXPECT_EQ(TextMetrics::sizeWithFont(text, f, Size{width, 0}, LineBreakMode::WordWrap),
                wrapped(text, width));
    }
  }
}

TEST_F(FontMetricTest, ATextThatFitsItsLabelIsShownWholeAndDrawnInsideIt) {
  for (const std::string text :
       {"上海-浦东新区", "2013-05-20", "Marketing Assistant", "MAX WEBMEDIA", "广州 \"星河\" 贸易有限公司"}) {
    for (double size : {12.0, 14.0, 15.0, 17.0}) {
      Font f = Font::systemFontOfSize(size);
      auto row = std::make_shared<View>(Rect(0, 0, 320, 44));
      row->setBackgroundColor(Color::white());
      Size fit = TextMetrics::sizeWithFont(text, f);
      auto label = std::make_shared<Label>(Rect(300 - fit.width, 10, fit.width, fit.height));
      label->setFont(f);
      label->setText(text);
      label->setTextColor(Color::red());
      label->setBackgroundColor(std::nullopt);
      row->addSubview(label);
      EXPECT_EQ(label->displayLines(), (std::vector<std::string>{text})) << text << " at " << size;

      auto picture = Snapshot::imageOfView(*row, 2);
      ASSERT_TRUE(picture);
      Rect ink = inkBox(*picture);
      EXPECT_GT(ink.size.width, fit.width / 2) << text << " at " << size << " is drawn";
      EXPECT_GE(ink.minX(), label->frame().minX()) << text << " at " << size;
      EXPECT_LE(ink.maxX(), label->frame().maxX()) << text << " at " << size;
      EXPECT_GE(ink.minY(), label->frame().minY()) << text << " at " << size;
      EXPECT_LE(ink.maxY(), label->frame().maxY()) << text << " at " << size;

      // A point less and the text is cut, with the ellipsis.
      label->setFrame(Rect(300 - fit.width + 1, 10, fit.width - 1, fit.height));
      ASSERT_EQ(label->displayLines().size(), 1u);
      EXPECT_TRUE(label->displayLines()[0].ends_with("\u2026")) << text << " at " << size;
    }
  }
}

// Advances are read from the font as characters are first measured, possibly by several threads
// at once: each thread of a freshly loaded font sees what one thread measuring alone sees.
TEST_F(FontMetricTest, CombiningMarksShowOverTheirLetterAndFormatCharactersShowNothing) {
  // The red pixels of a label drawing the text.
  auto inkOf = [](const std::string& text) {
    auto row = std::make_shared<View>(Rect(0, 0, 80, 40));
    row->setBackgroundColor(Color::white());
    auto label = std::make_shared<Label>(Rect(10, 5, 60, 30));
    label->setFont(Font::systemFontOfSize(20));
    label->setText(text);
    label->setTextColor(Color::red());
    label->setBackgroundColor(std::nullopt);
    row->addSubview(label);
    auto picture = Snapshot::imageOfView(*row, 2);
    int count = 0;
    const Bitmap& bm = *picture->bitmap();
    for (int y = 0; y < bm.height(); ++y)
      for (int x = 0; x < bm.width(); ++x) {
        Pixel p = bm.pixelAt(x, y);
        if (p.r - p.g >= 40 && p.r - p.b >= 40) ++count;
      }
    return count;
  };
  const int letter = inkOf("e");
  ASSERT_GT(letter, 0);
  // The first of the combining marks and the next (the installed font draws few of the others).
  EXPECT_GT(inkOf("e\u0300"), letter) << "grave accent";
  EXPECT_GT(inkOf("e\u0301"), letter) << "acute accent";
  // Zero-width space, joiner, word joiner, byte order mark, variation selector: nothing is seen.
  for (const char* format : {"\u200B", "\u200D", "\u2060", "\uFEFF", "\uFE0F"})
    EXPECT_EQ(inkOf(std::string("e") + format), letter) << format;
}

TEST_F(FontMetricTest, AdvancesMeasuredFromSeveralThreadsAtOnceAgree) {
  const std::vector<char32_t> chars = {U'a',   U'W',    U' ',    U'\t',  U'中',    U'，',    0x301,
                                       0x200B, 0x1F600, 0x20000, 0xE123, 0x10FFFF, 0x110000, 0};
  auto alone = GlyphRenderer::fromFile(font->path());
  ASSERT_TRUE(alone);
  std::vector<double> expected;
  for (char32_t c : chars) expected.push_back(alone->advance(c));
  EXPECT_EQ(alone->advance(U'\t'), alone->advance(U' '));
  EXPECT_EQ(alone->advance(0x301), 0);
  EXPECT_EQ(alone->advance(0x200B), 0);
  // Characters the font does not map take its placeholder's advance, in either plane.
  EXPECT_EQ(alone->advance(0xE123), alone->advance(0x10FFFF));
  EXPECT_GT(alone->advance(0xE123), 0);
  // Asked again, the kept advances are the ones read.
  for (std::size_t i = 0; i < chars.size(); ++i) EXPECT_EQ(alone->advance(chars[i]), expected[i]);

  // Once opened, and once from a file of advances that keeps some of them: the threads then race
  // to open the font for the others.
  TempDir dir;
  const std::string file = dir.path() + "/font-advances";
  auto learning = GlyphRenderer::fromFile(font->path(), file);
  for (char32_t c : {U'a', U' ', U'中'}) learning->advance(c);
  ASSERT_TRUE(learning->saveAdvances());
  for (const std::string& advances : {std::string(), file}) {
    auto shared = GlyphRenderer::fromFile(font->path(), advances);
    ASSERT_TRUE(shared);
    std::vector<std::vector<double>> seen(4);
    std::vector<std::thread> threads;
    for (auto& out : seen)
      threads.emplace_back([&, out = &out] {
        for (int round = 0; round < 50; ++round)
          for (char32_t c : chars) out->push_back(shared->advance(c));
      });
    for (auto& t : threads) t.join();
    for (const auto& out : seen)
      for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], expected[i % chars.size()]) << i;
  }
}

// The advances of a font kept in a file spare a start opening the font: they measure and draw as
// the font does, whatever the file holds and however it was left.
TEST_F(FontMetricTest, AdvancesKeptInAFileAreTheFontsOwnWhileTheyAreOfThatVeryFile) {
  TempDir dir;
  const std::string file = dir.path() + "/font-advances";
  const std::string first = "Kavro 招聘 jobs\t中文", later = "Wide 职位详情，申请！";
  auto opened = GlyphRenderer::fromFile(font->path());
  ASSERT_TRUE(opened);
  auto draw = [](GlyphRenderer& renderer, std::string_view text) {
    BitmapContext context(Size(240, 30), false, 2.0);
    renderer.drawLine(context, text, Point(4, 4), 17, Color::rgba(1, 0, 0));
    return context.bitmap();
  };

  // Nothing kept yet: the font is read, and what it gave is written once asked for.
  auto learning = GlyphRenderer::fromFile(font->path(), file);
  ASSERT_TRUE(learning);
  EXPECT_TRUE(learning->saveAdvances()) << "nothing read: nothing to write";
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(learning->widthOfLine(first, 13), opened->widthOfLine(first, 13));
  ASSERT_TRUE(learning->saveAdvances());
  auto kept = AdvanceFile::read(file);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->font, *FontFileIdentity::of(font->path()));
  EXPECT_EQ(kept->advances.size(), 14u) << "each character once, a tab as itself";
  EXPECT_EQ(kept->missing, opened->advance(0xE123));
  EXPECT_TRUE(std::filesystem::is_regular_file(file));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary left";

  // Loaded from the file: the same widths, for characters kept and not, and the same pixels.
  auto fromKept = GlyphRenderer::fromFile(font->path(), file);
  ASSERT_TRUE(fromKept);
  EXPECT_EQ(fromKept->widthOfLine(first, 13), opened->widthOfLine(first, 13));
  EXPECT_EQ(fromKept->advance(0xE123), opened->advance(0xE123));
  EXPECT_EQ(fromKept->widthOfLine(later, 13), opened->widthOfLine(later, 13));
  EXPECT_EQ(draw(*fromKept, first + later), draw(*opened, first + later));
  // What it read since goes to the file with what it was loaded with.
  ASSERT_TRUE(fromKept->saveAdvances());
  EXPECT_EQ(AdvanceFile::read(file)->advances.size(), 14u + 1 + 12) << "with the placeholder's";

  // The file is taken at its word for its own font file only: advances written for the font as
  // it stood are used, and dropped once the font file is another (here: one second newer).
  AdvanceFile odd = *AdvanceFile::read(file);
  for (auto& [c, ems] : odd.advances) ems = 3;
  ASSERT_TRUE(odd.write(file));
  EXPECT_EQ(GlyphRenderer::fromFile(font->path(), file)->advance(U'K'), 3) << "the file is used";
  for (int field = 0; field < 5; ++field) {
    AdvanceFile stale = odd;
    FontFileIdentity& other = stale.font;
    if (field == 0) other.modifiedSeconds += 1;
    if (field == 1) other.modifiedNanoseconds ^= 1;
    if (field == 2) other.size += 1;
    if (field == 3) other.inode += 1;
    if (field == 4) other.path += ".old";
    ASSERT_TRUE(stale.write(file));
    auto renderer = GlyphRenderer::fromFile(font->path(), file);
    EXPECT_EQ(renderer->advance(U'K'), opened->advance(U'K')) << field;
    EXPECT_EQ(renderer->widthOfLine(later, 13), opened->widthOfLine(later, 13)) << field;
    // Written again for the font as it stands.
    ASSERT_TRUE(renderer->saveAdvances());
    EXPECT_EQ(AdvanceFile::read(file)->font, *FontFileIdentity::of(font->path())) << field;
  }

  // A file cut short, or with one byte changed, is not read; the font is.
  const std::vector<std::uint8_t> whole = odd.bytes();
  for (std::size_t cut : {std::size_t{0}, std::size_t{3}, whole.size() / 2, whole.size() - 1}) {
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(whole.data()), static_cast<std::streamsize>(cut));
    EXPECT_EQ(GlyphRenderer::fromFile(font->path(), file)->advance(U'K'), opened->advance(U'K')) << cut;
  }
  std::vector<std::uint8_t> changed = whole;
  changed[changed.size() - 20] ^= 0x40;
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(changed.data()), static_cast<std::streamsize>(changed.size()));
  EXPECT_EQ(GlyphRenderer::fromFile(font->path(), file)->advance(U'K'), opened->advance(U'K'));

  // A file that cannot be written says so, leaves nothing, and is tried again on the next save.
  const std::string nowhere = dir.path() + "/missing/font-advances";
  auto unsaved = GlyphRenderer::fromFile(font->path(), nowhere);
  unsaved->advance(U'Q');
  EXPECT_FALSE(unsaved->saveAdvances());
  std::filesystem::create_directory(dir.path() + "/missing");
  EXPECT_TRUE(unsaved->saveAdvances());
  EXPECT_EQ(AdvanceFile::read(nowhere)->advances.size(), 1u);
}

// Renderers loaded from the file over and over, between random measures, saves, and files cut,
// changed or gone, measure every character met so far and draw as the font opened once does.
TEST_F(FontMetricTest, RendererOfKeptAdvancesAgreesWithTheFontOverRandomTurns) {
  auto plain = GlyphRenderer::fromFile(font->path());
  ASSERT_TRUE(plain);
  const std::vector<std::pair<char32_t, char32_t>> ranges = {
      {0, 0x7F},        {0x80, 0x36F},      {0x2000, 0x206F},    {0x3000, 0x30FF},
      {0x4E00, 0x9FFF}, {0xAC00, 0xD7A3},   {0xD800, 0xDFFF},    {0xE000, 0xF8FF},
      {0xFE00, 0xFFFF}, {0x10000, 0x2FFFF}, {0x10FFF0, 0x110010}};
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    TempDir dir;
    const std::string file = dir.path() + "/font-advances";
    auto pick = [&] {
      const auto& [from, to] = ranges[random() % ranges.size()];
      return static_cast<char32_t>(from + random() % (to - from + 1));
    };
    std::vector<char32_t> measured;
    for (int round = 0; round < 8; ++round) {
      auto kept = GlyphRenderer::fromFile(font->path(), file);
      ASSERT_TRUE(kept);
      // What the file may keep from the rounds before, first.
      for (char32_t c : measured) ASSERT_EQ(kept->advance(c), plain->advance(c)) << std::hex << unsigned(c);
      std::u32string line;
      for (int turn = 0; turn < 60; ++turn) {
        const char32_t c = pick();
        ASSERT_EQ(kept->advance(c), plain->advance(c)) << std::hex << static_cast<unsigned>(c);
        measured.push_back(c);
        if (line.size() < 12 && c < 0x110000 && (c < 0xD800 || c > 0xDFFF)) line += c;
        const unsigned what = random() % 40;
        const bool there = std::filesystem::exists(file) && std::filesystem::file_size(file) > 0;
        if (what == 0) {
          EXPECT_TRUE(kept->saveAdvances());
        } else if (what == 1 && there) {
          std::filesystem::resize_file(file, random() % std::filesystem::file_size(file));
        } else if (what == 2 && there) {
          std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
          f.seekp(static_cast<std::streamoff>(random() % std::filesystem::file_size(file)));
          f.put(static_cast<char>(random()));
        } else if (what == 3) {
          std::filesystem::remove(file);
        }
      }
      std::string utf8;
      for (char32_t c : line) utf8 += toUtf8(c);
      BitmapContext a(Size(300, 30), false, 2.0), b(Size(300, 30), false, 2.0);
      kept->drawLine(a, utf8, Point(2, 2), 15, Color::black());
      plain->drawLine(b, utf8, Point(2, 2), 15, Color::black());
      EXPECT_EQ(a.bitmap(), b.bitmap()) << round;
      if (random() % 2) {
        EXPECT_TRUE(kept->saveAdvances());
      }
    }
  }
}

// The file's own checks: what it writes it reads back as written, and nothing else.
TEST(AdvanceFileTest, ReadsBackWhatItWritesAndRefusesAnythingElse) {
  AdvanceFile file;
  file.font = {"/usr/share/fonts/a.ttc", 2049, 77, 5177387, 1700000000, 123456789};
  file.missing = 0.5f;
  file.advances = {{U' ', 0.25f}, {U'A', 0.625f}, {U'中', 1.0f}, {0xFFFF, 0.0f}};
  const std::vector<std::uint8_t> bytes = file.bytes();
  auto back = AdvanceFile::parse(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->font, file.font);
  EXPECT_EQ(back->missing, file.missing);
  EXPECT_EQ(back->advances, file.advances);
  EXPECT_EQ(back->bytes(), bytes);
  for (std::size_t n = 0; n < bytes.size(); ++n)
    EXPECT_FALSE(AdvanceFile::parse(std::span(bytes).first(n))) << "cut at " << n;

  auto refused = [](AdvanceFile f) { return !AdvanceFile::parse(f.bytes()); };
  AdvanceFile bad = file;
  bad.advances[2].first = U'A';
  EXPECT_TRUE(refused(bad)) << "a code point twice";
  bad = file;
  std::swap(bad.advances[0], bad.advances[1]);
  EXPECT_TRUE(refused(bad)) << "out of order";
  bad = file;
  bad.advances.push_back({0x10000, 1.0f});
  EXPECT_TRUE(refused(bad)) << "past the basic plane";
  for (float ems : {-0.5f, std::nanf(""), INFINITY, 65.0f}) {
    bad = file;
    bad.advances[1].second = ems;
    EXPECT_TRUE(refused(bad)) << ems;
    bad = file;
    bad.missing = ems;
    EXPECT_TRUE(refused(bad)) << ems;
  }
  bad = file;
  bad.font.path.assign(AdvanceFile::MostPathBytes + 1, 'x');
  EXPECT_TRUE(refused(bad)) << "a path past its limit";
}

TEST_F(FontMetricTest, AFontFileThatCannotBeReadGivesNoFont) {
  EXPECT_EQ(GlyphRenderer::fromFile("/nonexistent/font.ttc"), nullptr);
  EXPECT_EQ(GlyphRenderer::fromFile("/etc/hostname"), nullptr);
  // A $KAVRO_FONT that cannot be loaded leaves the installed font in use.
  const char* before = std::getenv("KAVRO_FONT");
  std::string saved = before ? before : "";
  setenv("KAVRO_FONT", "/nonexistent/font.ttc", 1);
  auto fallback = GlyphRenderer::systemFont();
  ASSERT_TRUE(fallback);
  EXPECT_NE(fallback->path(), "/nonexistent/font.ttc");
  setenv("KAVRO_FONT", fallback->path().c_str(), 1);
  EXPECT_EQ(GlyphRenderer::systemFont()->path(), fallback->path());
  if (before)
    setenv("KAVRO_FONT", saved.c_str(), 1);
  else
    unsetenv("KAVRO_FONT");

  // Without a font: the fixed metric, and glyph boxes in pictures.
  TextMetrics::setFont(nullptr);
  EXPECT_EQ(Snapshot::glyphRenderer(), nullptr);
  EXPECT_EQ(TextMetrics::advance(U'i', 10), 5);
  EXPECT_EQ(TextMetrics::advance(U'中', 10), 10);
  Snapshot::setGlyphRenderer(nullptr);
  ASSERT_TRUE(TextMetrics::font());
  EXPECT_EQ(TextMetrics::font()->path(), font->path()) << "back to the installed font";
  Snapshot::setGlyphRenderer(font);
  EXPECT_EQ(TextMetrics::font(), font) << "one font for pictures and layout";
}

}  // namespace
}  // namespace kavro::test
