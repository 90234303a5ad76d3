/*
 * Measures and draws text with one FreeType face built over a memory-mapped font file. load opens
 * the file without blocking, checks that it is a regular, non-empty file within MostFontBytes,
 * maps it and builds the face. Face owns the mapping, the face and the library and releases them
 * together. readAdvance takes advances in ems from the font under faceMutex_ and records
 * basic-plane ones in basic_, a zeroed table of 65536 slots. drawLine measures every character
 * before it holds faceMutex_ to render glyphs into a bitmap and draw that into the context.
 * systemFont tries the font named by an environment variable, then each known path in turn, and
 * keeps the result until the variable changes.
 */
#include "platform/ui/GlyphRenderer.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <utility>
#include <vector>

#include "platform/foundation/Mutex.h"
#include "platform/foundation/Text.h"
#include "platform/ui/TextMetrics.h"

namespace platform {

struct GlyphRenderer::Face {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  // The font file, mapped as FreeType would map it, but from a descriptor opened without blocking.
  void* bytes = MAP_FAILED;
  std::size_t size = 0;
  unsigned pixelSize = 0;
  ~Face() {
    // The face is released before the library and the mapping is removed last, since the face
    // reads from those bytes.
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
    if (bytes != MAP_FAILED) munmap(bytes, size);
  }
  void setPixelSize(unsigned px) {
    // Clamped to 1 to 512 pixels. If FreeType refuses a size, pixelSize stays as it was, so the
    // next call tries again.
    px = std::clamp(px, 1u, 512u);
    if (px != pixelSize && FT_Set_Pixel_Sizes(face, 0, px) == 0) pixelSize = px;
  }
};

namespace {

// A font file is mapped, not read; past this it is no font.
constexpr std::uint64_t MostFontBytes = std::uint64_t{256} << 20;

// The Debian packages' CJK fonts, the one the scripts install first.
constexpr const char* KnownFonts[] = {
    "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
    "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
};

std::vector<char32_t> codePoints(std::string_view utf8) {
  std::vector<char32_t> out;
  // A UTF-8 string never has more code points than bytes, so this is enough room.
  out.reserve(utf8.size());
  forEachCodePoint(utf8, [&](char32_t c) { out.push_back(c); });
  return out;
}

// Characters that take no room and show nothing (combining marks take no room but show).
bool isInvisible(char32_t c) {
  // Combining diacritical marks, U+0300 to U+036F, count as visible even though they take no room.
  return c == U'\t' || (TextMetrics::advanceFactor(c) == 0 && !(c >= 0x300 && c <= 0x36F));
}

}  // namespace

// basic_ comes from calloc, so it is released with free.
void GlyphRenderer::FreeTable::operator()(std::uint32_t* table) const { std::free(table); }

std::shared_ptr<GlyphRenderer> GlyphRenderer::load(const std::string& path, std::string& why) {
  // Not blocking: a named pipe would hold the open until a writer came, and no signal ends it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    why = std::strerror(errno);
    return nullptr;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
      static_cast<std::uint64_t>(st.st_size) > MostFontBytes) {
    // A failed fstat leaves st zeroed and reports "not a regular file".
    why = !S_ISREG(st.st_mode) ? "not a regular file" : st.st_size <= 0 ? "empty" : "larger than any font";
    ::close(fd);
    return nullptr;
  }
  auto face = std::make_unique<Face>();
  face->size = static_cast<std::size_t>(st.st_size);
  face->bytes = mmap(nullptr, face->size, PROT_READ, MAP_PRIVATE, fd, 0);
  // errno is saved before close can change it.
  const int mapError = errno;
  ::close(fd);
  if (face->bytes == MAP_FAILED) {
    why = std::strerror(mapError);
    return nullptr;
  }
  // Set before the FreeType steps so each failure among them reports this reason. Each early
  // return destroys face, which undoes whatever was set up.
  why = "not a font";
  if (FT_Init_FreeType(&face->library) != 0) return nullptr;
  if (FT_New_Memory_Face(face->library, static_cast<const FT_Byte*>(face->bytes),
                         static_cast<FT_Long>(face->size), 0, &face->face) != 0)
    return nullptr;
  if (FT_Select_Charmap(face->face, FT_ENCODING_UNICODE) != 0) return nullptr;
  // A face with units_per_EM of 0 would divide by zero in fontAdvance.
  if (face->face->units_per_EM == 0) return nullptr;
  why.clear();
  return std::shared_ptr<GlyphRenderer>(new GlyphRenderer(std::move(face), path));
}

GlyphRenderer::GlyphRenderer(std::unique_ptr<Face> face, std::string path)
    : face_(std::move(face)),
      path_(std::move(path)),
      basic_(static_cast<std::uint32_t*>(std::calloc(0x10000, sizeof(std::uint32_t)))) {
  if (!basic_) throw std::bad_alloc();
  MutexLock lock(faceMutex_);
  // fontAdvance reads missing_ only for a nonzero character the font does not map, so asking for
  // glyph 0 here never reads it before it is set.
  missing_ = static_cast<float>(fontAdvance(0));
}

GlyphRenderer::~GlyphRenderer() = default;

std::shared_ptr<GlyphRenderer> GlyphRenderer::fromFile(const std::string& path) {
  std::string why;
  return load(path, why);
}

double GlyphRenderer::fontAdvance(char32_t c) const {
  FT_Face face = face_->face;
  // Glyph 0, the placeholder, for a character the font does not map.
  const FT_UInt glyph = c ? FT_Get_Char_Index(face, c) : 0;
  if (c && !glyph) return missing_;
  FT_Fixed units = 0;
  // A glyph whose advance FreeType cannot give takes no room.
  if (FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &units) != 0) return 0;
  // 1024 font units on a 2048-unit em give 0.5 ems.
  return static_cast<float>(double(units) / face->units_per_EM);
}

double GlyphRenderer::readAdvance(char32_t c) const {
  double ems = 0;
  // Characters TextMetrics gives no advance take none; a tab takes a space's.
  if (c > 0x10FFFF) {
    // Anything beyond the Unicode range takes the placeholder's advance.
    ems = missing_;
  } else if (c == U'\t') {
    // A tab measures as a space.
    ems = advance(U' ');
  } else if (TextMetrics::advanceFactor(c) != 0) {
    MutexLock lock(faceMutex_);
    ems = fontAdvance(c);
  }
  // Only basic-plane characters have a slot in basic_. Each slot holds the bitwise complement of
  // the float's bits and is stored with relaxed order, since each slot stands alone.
  if (c < 0x10000)
    std::atomic_ref<std::uint32_t>(basic_[c]).store(~std::bit_cast<std::uint32_t>(static_cast<float>(ems)),
                                                    std::memory_order_relaxed);
  return ems;
}

std::shared_ptr<GlyphRenderer> GlyphRenderer::systemFont() {
  static platform::Mutex mutex;
  static bool looked GUARDED_BY(mutex) = false;
  static std::string lookedFor GUARDED_BY(mutex);
  static std::shared_ptr<GlyphRenderer> found GUARDED_BY(mutex);
  platform::MutexLock lock(mutex);
  const char* env = std::getenv("KAVRO_FONT");
  std::string own = env ? env : "";
  // The same variable value as last time returns the earlier answer, including nullptr.
  if (looked && own == lookedFor) return found;
  looked = true;
  lookedFor = own;
  // Cleared first, so a search that finds nothing leaves nullptr as the answer.
  found = nullptr;
  if (!own.empty()) {
    std::string why;
    // A variable that names no loadable font is reported on stderr, then the known paths are
    // tried.
    if ((found = load(own, why))) return found;
    std::cerr << "kavro: $KAVRO_FONT (" << own << ") is not a font that can be loaded (" << why
              << "); looking for an installed one\n";
  }
  for (const char* path : KnownFonts) {
    if ((found = fromFile(path))) return found;
  }
  return nullptr;
}

double GlyphRenderer::widthOfLine(std::string_view utf8, double fontSize) const {
  double width = 0;
  // Advances summing to 3.5 ems at size 12 give a width of 42.
  forEachCodePoint(utf8, [&](char32_t c) { width += advance(c); });
  return width * fontSize;
}

void GlyphRenderer::drawLine(BitmapContext& context, std::string_view utf8, Point origin, double fontSize,
                             const Color& color) {
  // Nothing is drawn for empty text, a non-positive size or an invalid context.
  if (utf8.empty() || fontSize <= 0 || !context.isValid()) return;
  const double scale = context.scale();
  const double em = fontSize * scale;  // pixels an em
  // The advances first: reading one takes the face's lock, which the drawing holds.
  const std::vector<char32_t> chars = codePoints(utf8);
  std::vector<double> steps;
  steps.reserve(chars.size());
  double advances = 0;
  for (char32_t c : chars) advances += steps.emplace_back(advance(c));
  MutexLock lock(faceMutex_);
  // Size 12 at scale 2 asks FreeType for a 24-pixel em.
  face_->setPixelSize(static_cast<unsigned>(std::lround(em)));
  FT_Face face = face_->face;
  // FreeType size metrics are 26.6 fixed point, so dividing by 64 gives pixels. The descender is
  // negative, hence the sign change.
  const double ascender = face->size->metrics.ascender / 64.0;
  const double descender = -face->size->metrics.descender / 64.0;
  // The line's pixels: its advances, and room on both sides for glyphs that reach past them.
  const int pad = static_cast<int>(std::ceil(em / 4));
  const int w = static_cast<int>(std::ceil(advances * em)) + 2 * pad,
            h = static_cast<int>(std::ceil(ascender + descender)) + 1;
  auto bitmap = Bitmap::create(w, h, true);
  if (!bitmap) return;
  // Ink starts fully transparent. Each pixel's alpha is set below from its coverage.
  const Pixel ink{static_cast<std::uint8_t>(std::lround(color.redComponent() * 255)),
                  static_cast<std::uint8_t>(std::lround(color.greenComponent() * 255)),
                  static_cast<std::uint8_t>(std::lround(color.blueComponent() * 255)), 0};
  double penX = pad;
  const int baseline = static_cast<int>(std::lround(ascender));
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    const double step = steps[i] * em;
    // Invisible characters and glyphs FreeType cannot render still move the pen by their measured
    // step.
    if (isInvisible(c) || FT_Load_Char(face, c, FT_LOAD_RENDER) != 0) {
      penX += step;
      continue;
    }
    const FT_GlyphSlot g = face->glyph;
    const FT_Bitmap& gb = g->bitmap;
    const int left = static_cast<int>(std::lround(penX)) + g->bitmap_left;
    const int top = baseline - g->bitmap_top;
    for (unsigned row = 0; row < gb.rows; ++row) {
      const unsigned char* src = gb.buffer + static_cast<std::ptrdiff_t>(row) * gb.pitch;
      for (unsigned col = 0; col < gb.width; ++col) {
        unsigned char coverage =
            gb.pixel_mode == FT_PIXEL_MODE_MONO ? ((src[col / 8] >> (7 - col % 8)) & 1) * 255 : src[col];
        if (coverage == 0) continue;
        const int x = left + static_cast<int>(col), y = top + static_cast<int>(row);
        Pixel p = ink;
        // Where glyphs overlap, the higher alpha is kept rather than the two being added.
        p.a = std::max(bitmap->pixelAt(x, y).a,
                       static_cast<std::uint8_t>(std::lround(coverage * color.alpha())));
        bitmap->setPixel(x, y, p);
      }
    }
    penX += step;
  }
  // The face's extent sits in the line box as the box's glyphs do: centred on the font size.
  const double boxTop = origin.y + (fontSize - (ascender + descender) / scale) / 2;
  // The bitmap is shifted left by the pad, in points, so the first pen position lands at origin.x.
  context.drawBitmap(*bitmap, Rect(origin.x - pad / scale, boxTop, w / scale, h / scale));
}

}  // namespace platform
