#pragma once
#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/Mutex.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/AdvanceFile.h"

namespace platform {

// One font file, read by FreeType: the advances that TextMetrics measures text with, and real
// glyphs for pictures (a CJK-capable font, so Chinese and Latin both show), antialiased, in the
// context's pixels. The advances are the font's own, unhinted, read from the font the first time
// a character of the basic plane is measured and kept (a start measures a few dozen of the tens
// of thousands a CJK font maps): so measuring costs a table look-up, a width scales exactly with
// the font size, and the same font file measures the same everywhere. It may measure on any
// thread; drawing is for the main thread.
class GlyphRenderer {
 public:
  // The font in the file (the first face of a collection); nullptr when it cannot be loaded. With
  // advanceFile naming a file of advances (AdvanceFile) written for this very font file, the
  // advances kept there are taken from it and the font is opened only when a character not kept
  // there is measured or a line is drawn: opening a CJK font is most of what measuring the text of
  // a start costs. saveAdvances writes the file again with what was read since.
  static std::shared_ptr<GlyphRenderer> fromFile(const std::string& path,
                                                 const std::string& advanceFile = "");
  // $KAVRO_FONT when it names a loadable font, else the first of the Debian CJK fonts that is
  // installed; nullptr when there is none. Loaded once per process and shared: a later call gives
  // the same font unless $KAVRO_FONT changed. A $KAVRO_FONT that cannot be loaded is said once on
  // standard error.
  static std::shared_ptr<GlyphRenderer> systemFont();
  // The file of advances a font loaded by systemFont from then on keeps ("" for none, the start).
  static void setSystemAdvanceFile(std::string file);
  // Writes the advances this font has read to its file of advances, when it has one and read any
  // since it was loaded or last saved. False when the file could not be written.
  bool saveAdvances() const;

  ~GlyphRenderer();
  GlyphRenderer(const GlyphRenderer&) = delete;
  GlyphRenderer& operator=(const GlyphRenderer&) = delete;

  const std::string& path() const { return path_; }
  // The advance of the character in ems: 0 where TextMetrics gives none (controls, combining
  // marks, zero-width characters), a space's for a tab, the placeholder's where the font has no
  // glyph.
  double advance(char32_t c) const {
    if (c < 0x10000) {
      if (std::uint32_t* block = blocks_[c >> BlockBits].load(std::memory_order_acquire)) {
        const std::uint32_t kept =
            std::atomic_ref<std::uint32_t>(block[c & (BlockSize - 1)]).load(std::memory_order_relaxed);
        if (kept != Unread) return std::bit_cast<float>(~kept);
      }
    }
    return readAdvance(c);
  }
  // The advance of the line at the font size, in points.
  double widthOfLine(std::string_view utf8, double fontSize) const;
  // One line whose box (one font size high) starts at origin, in the fill colour. Each glyph
  // stands where the advances before it put it, so the line takes exactly the width measured;
  // white space advances, a missing glyph draws the font's own placeholder.
  void drawLine(BitmapContext& context, std::string_view utf8, Point origin, double fontSize,
                const Color& color);

 private:
  struct Face;
  GlyphRenderer(std::unique_ptr<Face> face, std::string path);
  // The face, opened on first use when the renderer was made from a file of advances; nullptr
  // when the font cannot be opened (then a character takes the placeholder's advance).
  Face* face() const REQUIRES(faceMutex_);
  static std::unique_ptr<Face> openFace(const std::string& path);
  // Keeps a character's advance in the table.
  void keep(char32_t c, double ems) const REQUIRES(faceMutex_);
  // A character's advance read from the font (and kept when it is in the basic plane).
  double readAdvance(char32_t c) const;
  double fontAdvance(char32_t c) const REQUIRES(faceMutex_);

  // FreeType's face is not for two threads at once: measuring may happen on any.
  mutable Mutex faceMutex_;
  mutable std::unique_ptr<Face> face_ GUARDED_BY(faceMutex_);
  mutable bool faceTried_ GUARDED_BY(faceMutex_) = false;
  std::string path_;
  std::string advanceFile_;
  std::optional<FontFileIdentity> identity_;
  mutable bool learnt_ GUARDED_BY(faceMutex_) = false;

  // Ems of the basic plane by code point, each float's bits inverted, so that a zeroed entry means
  // "not read yet" (inverted, a NaN no font gives). The plane is cut in blocks of 64 code points,
  // each made when a character of it is first read: the few dozen characters a screen measures,
  // scattered over the CJK range, fill a few pages, where a table of the whole plane took a fresh
  // page for nearly every one. A block, once published, stays until the renderer goes.
  static constexpr std::uint32_t Unread = 0;
  static constexpr unsigned BlockBits = 6;
  static constexpr std::uint32_t BlockSize = 1u << BlockBits;
  mutable std::atomic<std::uint32_t*> blocks_[0x10000 >> BlockBits] = {};
  mutable std::vector<std::unique_ptr<std::uint32_t[]>> ownedBlocks_ GUARDED_BY(faceMutex_);
  float missing_ = 0.5f;
};

}  // namespace platform
