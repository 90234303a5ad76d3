// A file of font advances comes from the client's caches, which anything may have written: any
// bytes must read to a file within its limits or to nothing, and what reads must write back to the
// very same bytes. The bytes are tried as they come and with their checksum added, so that the
// fuzzer reaches past it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/ui/AdvanceFile.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

void check(std::span<const std::uint8_t> bytes) {
  auto file = platform::AdvanceFile::parse(bytes);
  if (!file) return;
  require(file->font.path.size() <= platform::AdvanceFile::MostPathBytes);
  require(file->missing >= 0 && file->missing <= platform::AdvanceFile::MostEms);
  char32_t last = 0;
  for (std::size_t i = 0; i < file->advances.size(); ++i) {
    const auto& [c, ems] = file->advances[i];
    require(c < 0x10000 && (i == 0 || c > last));
    require(std::isfinite(ems) && ems >= 0 && ems <= platform::AdvanceFile::MostEms);
    last = c;
  }
  const auto again = file->bytes();
  require(std::equal(again.begin(), again.end(), bytes.begin(), bytes.end()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check(std::span(data, size));
  std::vector<std::uint8_t> summed(data, data + size);
  const std::uint64_t h = platform::AdvanceFile::checksum(summed);
  for (int i = 0; i < 8; ++i) summed.push_back(static_cast<std::uint8_t>(h >> (8 * i)));
  check(summed);
  return 0;
}
