#include "mapsdk/display/TileImage.h"

#include <libdeflate.h>
#include <png.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/graphics/ImageCodec.h"

namespace mapsdk::tileimage {

RecordKind KindOf(const std::uint8_t* data, std::size_t size) {
  if (!data) return RecordKind::Unknown;
  if (size >= 5 && std::memcmp(data, "taon", 4) == 0) {
    return data[4] == 0 ? RecordKind::EmptyTile : RecordKind::NoTile;
  }
  if (size >= 4 && std::memcmp(data + 1, "PNG", 3) == 0) return RecordKind::PNG;
  if (size >= 10 && std::memcmp(data + 6, "JFIF", 4) == 0) return RecordKind::JPEG;
  return RecordKind::Unknown;
}

std::array<std::uint8_t, kEmptyRecordSize> EmptyRecord(std::uint8_t flag) {
  std::array<std::uint8_t, kEmptyRecordSize> record{};
  std::memcpy(record.data(), "taon", 4);
  record[4] = flag;
  return record;
}

std::uint32_t BackgroundFor(int level) { return level < 10 ? kBackgroundLowLevels : kBackground; }

namespace {

// Straight into the tile's words: libpng writes each row in the words' byte order, so there is no
// picture in between to allocate, clear and copy.
bool DecodePNGWithLibpng(const std::uint8_t* data, std::size_t size, std::uint32_t* out) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) return false;
  if (image.width != static_cast<png_uint_32>(kTileSide) ||
      image.height != static_cast<png_uint_32>(kTileSide)) {
    png_image_free(&image);
    return false;
  }
  // 0xAARRGGBB words: B, G, R, A in memory on a little-endian machine.
  image.format = std::endian::native == std::endian::little ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
  // finish_read frees the reader, whatever the outcome.
  return png_image_finish_read(&image, nullptr, out, kTileSide * 4, nullptr) != 0;
}

// The fast path covers what map services send: 8-bit RGB, RGBA or palette (with or without the
// palette's alphas), not interlaced, only chunks that cannot change a colour. It checks every chunk's CRC and
// the stream's Adler-32 as libpng does, and inflates the whole image in one call. Anything else, damaged or
// unusual alike, goes to libpng, which then decides exactly as it always did.
std::uint32_t ReadBigEndian(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

bool ChunkIs(const std::uint8_t* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

// Chunks that change no colour of an 8-bit picture read as sRGB: text, time, pixel size, and the
// colour space when it says sRGB (the gamma of sRGB exactly; primaries alone convert nothing).
bool Harmless(const std::uint8_t* type, const std::uint8_t* body, std::uint32_t length) {
  if (ChunkIs(type, "gAMA")) return length == 4 && ReadBigEndian(body) == 45455;
  return ChunkIs(type, "tEXt") || ChunkIs(type, "zTXt") || ChunkIs(type, "iTXt") || ChunkIs(type, "tIME") ||
         ChunkIs(type, "pHYs") || ChunkIs(type, "sRGB") || ChunkIs(type, "cHRM");
}

struct FastBuffers {
  std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> inflater{
      libdeflate_alloc_decompressor(), libdeflate_free_decompressor};
  std::vector<std::uint8_t> stream;  // IDAT data when split over several chunks
  std::vector<std::uint8_t> rows;    // filter byte and samples of every row
};

inline std::uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Undoes one row's filter in place; prior is the row above (already unfiltered), null for the first.
bool Unfilter(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prior, int bytes, int bpp) {
  switch (filter) {
    case 0:
      return true;
    case 1:
      for (int i = bpp; i < bytes; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - bpp]);
      return true;
    case 2:
      if (prior) {
        for (int i = 0; i < bytes; ++i) row[i] = static_cast<std::uint8_t>(row[i] + prior[i]);
      }
      return true;
    case 3:
      for (int i = 0; i < bytes; ++i) {
        const int left = i >= bpp ? row[i - bpp] : 0;
        const int up = prior ? prior[i] : 0;
        row[i] = static_cast<std::uint8_t>(row[i] + ((left + up) >> 1));
      }
      return true;
    case 4:
      for (int i = 0; i < bytes; ++i) {
        const int left = i >= bpp ? row[i - bpp] : 0;
        const int up = prior ? prior[i] : 0;
        const int upLeft = prior && i >= bpp ? prior[i - bpp] : 0;
        row[i] = static_cast<std::uint8_t>(row[i] + Paeth(left, up, upLeft));
      }
      return true;
    default:
      return false;
  }
}

#if defined(__SSE2__)
// RGB and RGBA rows are unfiltered as whole words in the layer's order, straight in the tile: the
// row above is the tile's previous row, and a pixel's bytes are worked in lanes of their own, so
// one pass does both orders and nothing is copied back. An RGB row's alpha lane holds anything
// until its words are stored with alpha 0xFF.
static_assert(std::endian::native == std::endian::little);

// A pixel's filtered samples as the word's bytes (B, G, R, A). An RGB row's last pixel reads one
// byte past its samples: the buffer leaves room for it.
inline std::uint32_t FilteredWord(const std::uint8_t* samples, int bpp) {
  std::uint32_t w;
  std::memcpy(&w, samples, 4);
  w = __builtin_bswap32(w);
  return bpp == 3 ? w >> 8 : w >> 8 | w << 24;
}

void FilteredWords(const std::uint8_t* samples, int bpp, std::uint32_t* words) {
  if (bpp == 3) {
    for (int x = 0; x < kTileSide; ++x) words[x] = FilteredWord(samples + x * 3, 3);
  } else {
    for (int x = 0; x < kTileSide; ++x) words[x] = FilteredWord(samples + x * 4, 4);
  }
}

inline __m128i LoadWord(const std::uint32_t* p) { return _mm_cvtsi32_si128(static_cast<int>(*p)); }
inline std::uint32_t WordOf(__m128i v) { return static_cast<std::uint32_t>(_mm_cvtsi128_si32(v)); }

void SubWords(std::uint32_t* row, std::uint32_t alpha) {
  const __m128i alphas = _mm_set1_epi32(static_cast<int>(alpha));
  __m128i carry = _mm_setzero_si128();
  for (int x = 0; x < kTileSide; x += 4) {
    auto* at = reinterpret_cast<__m128i*>(row + x);
    __m128i v = _mm_loadu_si128(at);
    v = _mm_add_epi8(v, _mm_slli_si128(v, 4));
    v = _mm_add_epi8(v, _mm_slli_si128(v, 8));
    v = _mm_add_epi8(v, carry);
    carry = _mm_shuffle_epi32(v, 0xFF);
    _mm_storeu_si128(at, _mm_or_si128(v, alphas));
  }
}

void UpWords(std::uint32_t* row, const std::uint32_t* prior, std::uint32_t alpha) {
  const __m128i alphas = _mm_set1_epi32(static_cast<int>(alpha));
  for (int x = 0; x < kTileSide; x += 4) {
    auto* at = reinterpret_cast<__m128i*>(row + x);
    const __m128i up = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prior + x));
    _mm_storeu_si128(at, _mm_or_si128(_mm_add_epi8(_mm_loadu_si128(at), up), alphas));
  }
}

void AverageWords(std::uint32_t* row, const std::uint32_t* prior, std::uint32_t alpha) {
  const __m128i one = _mm_set1_epi8(1);
  __m128i a = _mm_setzero_si128();
  for (int x = 0; x < kTileSide; ++x) {
    const __m128i b = LoadWord(prior + x);
    // The rounded-up mean less the half it rounded up.
    a = _mm_sub_epi8(_mm_add_epi8(LoadWord(row + x), _mm_avg_epu8(a, b)),
                     _mm_and_si128(_mm_xor_si128(a, b), one));
    row[x] = WordOf(a) | alpha;
  }
}

// Two Paeth rows at once, filtered samples in, words out. Each pixel waits for the one on its left,
// so two rows share a register to keep the processor busy, the lower row two pixels behind, where
// the pixels above it are done. And the wait is kept short: Paeth's choice of a (left), b (up) or c
// (up-left) is made from bounds on a that need only b and c, worked out before a is known. It takes
// a unless lo < a < hi, and then b or c by whether a > k, the other way round when b > c; for all
// three bytes that is the choice of the three distances compared.
void PaethRowPair(const std::uint8_t* upper, const std::uint8_t* lower, int bpp, const std::uint32_t* prior,
                  std::uint32_t* top, std::uint32_t* bottom) {
  const __m128i zero = _mm_setzero_si128(), low = _mm_set1_epi16(0xFF);
  const __m128i alphas = _mm_set1_epi32(bpp == 3 ? static_cast<int>(0xFF000000u) : 0);
  const auto widen = [&](std::uint32_t up, std::uint32_t down) {
    return _mm_unpacklo_epi8(_mm_unpacklo_epi32(LoadWord(&up), LoadWord(&down)), zero);
  };
  __m128i a = zero, b = widen(prior[0], 0), c = zero, before = zero;  // before: the last step's result
  // Step s: the upper row's pixel s and the lower row's s - 2; next is the word above pixel s + 1.
  const auto step = [&](int s, std::uint32_t next) {
    const __m128i f = widen(FilteredWord(upper + std::min(s, kTileSide - 1) * bpp, bpp),
                            FilteredWord(lower + std::max(s - 2, 0) * bpp, bpp));
    const __m128i d = _mm_sub_epi16(b, c);
    const __m128i far = _mm_sub_epi16(c, _mm_add_epi16(d, d));
    const __m128i lo = _mm_min_epi16(b, far), hi = _mm_max_epi16(b, far);
    const __m128i rising = _mm_cmpgt_epi16(d, zero);
    const __m128i half = _mm_srli_epi16(_mm_max_epi16(d, _mm_sub_epi16(zero, d)), 1);
    const __m128i k = _mm_add_epi16(c, _mm_xor_si128(half, rising));
    const __m128i fb = _mm_and_si128(_mm_add_epi16(f, b), low);
    const __m128i fbc = _mm_xor_si128(fb, _mm_and_si128(_mm_add_epi16(f, c), low));
    const __m128i unless = _mm_xor_si128(fb, _mm_and_si128(fbc, rising));  // f + b, or f + c when rising
    // From here on each step waits for a.
    const __m128i bc = _mm_xor_si128(unless, _mm_and_si128(fbc, _mm_cmpgt_epi16(a, k)));
    const __m128i inside = _mm_and_si128(_mm_cmpgt_epi16(a, lo), _mm_cmpgt_epi16(hi, a));
    const __m128i fa = _mm_and_si128(_mm_add_epi16(f, a), low);
    const __m128i r = _mm_or_si128(_mm_and_si128(inside, bc), _mm_andnot_si128(inside, fa));
    a = r;
    c = b;
    b = _mm_unpacklo_epi64(widen(next, 0), before);
    before = r;
    return _mm_or_si128(_mm_packus_epi16(r, r), alphas);
  };
  for (int s = 0; s < 2; ++s) {
    top[s] = WordOf(step(s, prior[s + 1]));
    a = _mm_unpacklo_epi64(a, zero);  // the lower row has not begun: nothing on its left
  }
  for (int s = 2; s < kTileSide; ++s) {
    const __m128i both = step(s, s + 1 < kTileSide ? prior[s + 1] : 0);
    top[s] = WordOf(both);
    bottom[s - 2] = WordOf(_mm_srli_si128(both, 4));
  }
  for (int s = kTileSide; s < kTileSide + 2; ++s) bottom[s - 2] = WordOf(_mm_srli_si128(step(s, 0), 4));
}

// Row y of RGB or RGBA samples into the tile's words, with row y + 1 too when both are Paeth rows
// (a lone Paeth row goes with a spare one). Answers the rows done, none for a filter that does not
// exist.
int UnfilterWords(const std::uint8_t* rows, int bpp, int y, std::uint32_t* out) {
  static constexpr std::uint32_t kNoRow[kTileSide] = {};
  const std::size_t stride = static_cast<std::size_t>(kTileSide * bpp + 1);
  const std::uint8_t* line = rows + static_cast<std::size_t>(y) * stride;
  std::uint32_t* row = out + static_cast<std::size_t>(y) * kTileSide;
  const std::uint32_t* prior = y > 0 ? row - kTileSide : kNoRow;
  const std::uint32_t alpha = bpp == 3 ? 0xFF000000u : 0;
  switch (line[0]) {
    case 0:
      FilteredWords(line + 1, bpp, row);
      for (int x = 0; x < kTileSide; ++x) row[x] |= alpha;
      return 1;
    case 1:
      FilteredWords(line + 1, bpp, row);
      SubWords(row, alpha);
      return 1;
    case 2:
      FilteredWords(line + 1, bpp, row);
      UpWords(row, prior, alpha);
      return 1;
    case 3:
      FilteredWords(line + 1, bpp, row);
      AverageWords(row, prior, alpha);
      return 1;
    case 4: {
      if (y + 1 < kTileSide && line[stride] == 4) {
        PaethRowPair(line + 1, line + stride + 1, bpp, prior, row, row + kTileSide);
        return 2;
      }
      static constexpr std::uint8_t kSpareSamples[kTileSide * 4] = {};
      std::uint32_t spare[kTileSide];
      PaethRowPair(line + 1, kSpareSamples, bpp, prior, row, spare);
      return 1;
    }
    default:
      return 0;
  }
}
#endif

enum class Fast { Done, UseLibpng };

Fast DecodePNGFast(const std::uint8_t* data, std::size_t size, std::uint32_t* out) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (size < 8 + 25 || std::memcmp(data, kSignature, 8) != 0) return Fast::UseLibpng;
  thread_local FastBuffers buffers;
  if (!buffers.inflater) return Fast::UseLibpng;
  int bpp = 0;
  bool indexed = false;
  // The palette as finished words, opaque unless its alphas say otherwise.
  std::array<std::uint32_t, 256> colours{};
  int paletteSize = 0;
  bool translucent = false;
  const std::uint8_t* idat = nullptr;  // the stream when it is one chunk
  std::size_t idatSize = 0;
  int idatChunks = 0;
  bool idatClosed = false;  // a chunk came after the IDATs
  bool ended = false;
  buffers.stream.clear();
  for (std::size_t at = 8; at < size;) {
    if (size - at < 12) return Fast::UseLibpng;
    const std::uint32_t length = ReadBigEndian(data + at);
    if (length > size - at - 12) return Fast::UseLibpng;
    const std::uint8_t* type = data + at + 4;
    const std::uint8_t* body = type + 4;
    if (libdeflate_crc32(0, type, length + 4) != ReadBigEndian(body + length)) return Fast::UseLibpng;
    if (at == 8) {
      // IHDR: 256 x 256, 8 bits, RGB, RGBA or palette, standard compression and filters, not
      // interlaced.
      if (!ChunkIs(type, "IHDR") || length != 13 || ReadBigEndian(body) != kTileSide ||
          ReadBigEndian(body + 4) != kTileSide || body[8] != 8 ||
          (body[9] != 2 && body[9] != 3 && body[9] != 6) || body[10] != 0 || body[11] != 0 || body[12] != 0) {
        return Fast::UseLibpng;
      }
      indexed = body[9] == 3;
      bpp = body[9] == 6 ? 4 : indexed ? 1 : 3;
    } else if (indexed && ChunkIs(type, "PLTE")) {
      // One palette, before the picture, of 1 to 256 whole entries.
      if (paletteSize > 0 || idatChunks > 0 || length == 0 || length % 3 != 0 || length > 256 * 3)
        return Fast::UseLibpng;
      paletteSize = static_cast<int>(length / 3);
      for (int i = 0; i < paletteSize; ++i) {
        const std::uint8_t* c = body + i * 3;
        colours[static_cast<std::size_t>(i)] = 0xFF000000u | static_cast<std::uint32_t>(c[0]) << 16 |
                                               static_cast<std::uint32_t>(c[1]) << 8 | c[2];
      }
    } else if (indexed && ChunkIs(type, "tRNS")) {
      // The first entries' alphas, after the palette and before the picture.
      if (paletteSize == 0 || translucent || idatChunks > 0 ||
          length > static_cast<std::uint32_t>(paletteSize))
        return Fast::UseLibpng;
      translucent = true;
      for (std::uint32_t i = 0; i < length; ++i)
        colours[i] = (colours[i] & 0x00FFFFFFu) | static_cast<std::uint32_t>(body[i]) << 24;
    } else if (ChunkIs(type, "IDAT")) {
      if (idatClosed) return Fast::UseLibpng;  // IDATs must follow one another
      if (++idatChunks == 1) {
        idat = body;
        idatSize = length;
      } else {
        if (idatChunks == 2) buffers.stream.assign(idat, idat + idatSize);
        buffers.stream.insert(buffers.stream.end(), body, body + length);
      }
    } else if (ChunkIs(type, "IEND")) {
      ended = true;
      break;
    } else if (!Harmless(type, body, length)) {
      return Fast::UseLibpng;
    } else if (idatChunks > 0) {
      idatClosed = true;
    }
    at += 12 + length;
  }
  if (!ended || idatChunks == 0 || (indexed && paletteSize == 0)) return Fast::UseLibpng;
  if (idatChunks > 1) {
    idat = buffers.stream.data();
    idatSize = buffers.stream.size();
  }
  const int rowBytes = kTileSide * bpp;
  const std::size_t expected = static_cast<std::size_t>(kTileSide) * static_cast<std::size_t>(rowBytes + 1);
  buffers.rows.resize(expected + 1);  // room for a last RGB pixel read as a word
  std::size_t produced = 0;
  if (libdeflate_zlib_decompress(buffers.inflater.get(), idat, idatSize, buffers.rows.data(), expected,
                                 &produced) != LIBDEFLATE_SUCCESS ||
      produced != expected) {
    return Fast::UseLibpng;
  }
#if defined(__SSE2__)
  if (!indexed) {
    for (int y = 0, done = 0; y < kTileSide; y += done) {
      done = UnfilterWords(buffers.rows.data(), bpp, y, out);
      if (done == 0) return Fast::UseLibpng;
    }
    return Fast::Done;
  }
#endif
  const std::uint8_t* prior = nullptr;
  for (int y = 0; y < kTileSide; ++y) {
    std::uint8_t* line =
        buffers.rows.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(rowBytes + 1);
    std::uint8_t* row = line + 1;
    if (!Unfilter(line[0], row, prior, rowBytes, bpp)) return Fast::UseLibpng;
    std::uint32_t* target = out + static_cast<std::size_t>(y) * kTileSide;
    if (indexed) {
      // An index past the palette is an error libpng judges in its own way: it decides.
      if (paletteSize < 256) {
        std::uint8_t top = 0;
        for (int x = 0; x < kTileSide; ++x) top = std::max(top, row[x]);
        if (top >= paletteSize) return Fast::UseLibpng;
      }
      for (int x = 0; x < kTileSide; ++x) target[x] = colours[row[x]];
    } else if (bpp == 3) {
      for (int x = 0; x < kTileSide; ++x, row += 3) {
        target[x] = 0xFF000000u | static_cast<std::uint32_t>(row[0]) << 16 |
                    static_cast<std::uint32_t>(row[1]) << 8 | row[2];
      }
    } else {
      for (int x = 0; x < kTileSide; ++x, row += 4) {
        target[x] = static_cast<std::uint32_t>(row[3]) << 24 | static_cast<std::uint32_t>(row[0]) << 16 |
                    static_cast<std::uint32_t>(row[1]) << 8 | row[2];
      }
    }
    prior = line + 1;
  }
  return Fast::Done;
}

bool DecodePNG(const std::uint8_t* data, std::size_t size, std::uint32_t* out) {
  return DecodePNGFast(data, size, out) == Fast::Done || DecodePNGWithLibpng(data, size, out);
}

}  // namespace

bool Decode(const std::uint8_t* data, std::size_t size, std::uint32_t* out) {
  if (!out || size > kMaxTileBytes) return false;
  if (KindOf(data, size) == RecordKind::PNG) return DecodePNG(data, size, out);
  platform::DecodeLimits limits;
  limits.maxDimension = kTileSide;
  limits.maxPixels = kTilePixels;
  limits.maxTotalPixels = kTilePixels;
  limits.maxFrames = 1;
  std::optional<platform::Bitmap> bitmap;
  if (KindOf(data, size) != RecordKind::JPEG) return false;
  bitmap = platform::ImageCodec::decodeJPEG(data, size, limits);
  if (!bitmap || bitmap->width() != kTileSide || bitmap->height() != kTileSide) return false;
  const std::uint8_t* p = bitmap->data();
  for (int i = 0; i < kTilePixels; ++i, p += 4) {
    out[i] = static_cast<std::uint32_t>(p[3]) << 24 | static_cast<std::uint32_t>(p[0]) << 16 |
             static_cast<std::uint32_t>(p[1]) << 8 | p[2];
  }
  return true;
}

bool HasAlpha(const std::uint32_t* words) {
  return !std::all_of(words, words + kTilePixels, [](std::uint32_t w) { return (w >> 24) == 0xFF; });
}

void WriteAlphaPlane(std::uint32_t* words) {
  auto* plane = reinterpret_cast<std::uint8_t*>(words + kTilePixels);
  for (int i = 0; i < kTilePixels; ++i) plane[i] = static_cast<std::uint8_t>(words[i] >> 24);
}

void StretchSquare(const std::uint32_t* source, int x, int y, int side, std::uint32_t* out) {
  side = std::clamp(side, 1, kTileSide);
  x = std::clamp(x, 0, kTileSide - side);
  y = std::clamp(y, 0, kTileSide - side);
  for (int row = 0; row < kTileSide; ++row) {
    const std::uint32_t* line = source + static_cast<std::size_t>(y + row * side / kTileSide) * kTileSide + x;
    std::uint32_t* target = out + static_cast<std::size_t>(row) * kTileSide;
    for (int col = 0; col < kTileSide; ++col) target[col] = line[col * side / kTileSide];
  }
}

}  // namespace mapsdk::tileimage
