#include "mapsdk/raster/VBitmapPng.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/foundation/FileManager.h"
#include "platform/graphics/ImageCodec.h"

namespace gmengine {

std::optional<platform::Bitmap> BitmapToImage(const VBitmap* bitmap) {
  if (!bitmap || bitmap->bitsPerPixel != 32) return std::nullopt;
  std::optional<platform::Bitmap> image = platform::Bitmap::create(bitmap->width, bitmap->height, false);
  if (!image) return std::nullopt;
  for (int y = 0; y < bitmap->height; ++y) {
    const auto* row =
        reinterpret_cast<const std::uint32_t*>(bitmap->pixels + static_cast<std::size_t>(y) * bitmap->stride);
    std::uint8_t* out = image->row(y);
    // The map view shows every picture through here, so a row goes a chunk of words at a time
    // through a buffer of its own (which no store can alias): 0xAARRGGBB in, the bytes R, G, B and
    // an opaque alpha out.
    std::uint32_t words[256];
    for (int x = 0; x < bitmap->width; x += 256) {
      const int n = std::min(256, bitmap->width - x);
      for (int i = 0; i < n; ++i) {
        const std::uint32_t v = row[x + i];
        if constexpr (std::endian::native == std::endian::little)
          words[i] = 0xFF000000u | (v & 0xFFu) << 16 | (v & 0xFF00u) | (v >> 16 & 0xFFu);
        else
          words[i] = v << 8 | 0xFFu;
      }
      std::memcpy(out + static_cast<std::size_t>(x) * 4, words, static_cast<std::size_t>(n) * 4);
    }
  }
  return image;
}

platform::Data EncodeBitmapPNG(const VBitmap* bitmap) {
  std::optional<platform::Bitmap> image = BitmapToImage(bitmap);
  return image ? platform::ImageCodec::encodePNG(*image) : platform::Data{};
}

bool WriteBitmapPNG(const VBitmap* bitmap, const std::string& path) {
  platform::Data png = EncodeBitmapPNG(bitmap);
  return !png.empty() && platform::FileManager::createFileAtPath(path, png);
}

}  // namespace gmengine
