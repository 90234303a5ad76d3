/*
 * A disk cache of tile records kept in two files: a data file, which grows by appending record
 * bytes after a header holding a random stamp, and an index listing each record's key, offset,
 * size, CRC-32 and sequence number. Init trusts the index only when its stamp matches the data
 * file's and every entry checks out; otherwise both files start over empty. Write appends and
 * evicts the lowest sequence numbers to keep the count and live bytes within limits. It compacts
 * the data file when its length would pass header plus byte limit. Changes to the entry map set
 * dirty_ and reach the index file only through Flush.
 */
#include "mapsdk/engine/CGridDataFileCache.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <set>

#include "mapsdk/engine/PathText.h"
#include "mapsdk/engine/VFileUtil.h"
#include "platform/foundation/ByteOrder.h"

namespace gmengine {

namespace {

constexpr char kIndexMagic[4] = {'G', 'M', 'I', 'X'};
constexpr char kDataMagic[4] = {'G', 'M', 'D', 'T'};
constexpr std::uint32_t kVersion = 1;
// Fixed width of an entry's key field: the longest key text plus its terminating zero.
constexpr std::size_t kKeyField = CGridDataFileCache::kMaxKeyLength + 1;

std::uint32_t checksum(const void* data, std::size_t size) {
  return static_cast<std::uint32_t>(crc32(0L, static_cast<const Bytef*>(data), static_cast<uInt>(size)));
}

using pathtext::folderOf;

// A new data file gets a new stamp, so an index written for an earlier data file no longer matches
// it.
std::uint32_t freshStamp() {
  std::random_device random;
  return static_cast<std::uint32_t>(random());
}

// Seeks to the start, so it also overwrites the header of a file already open; true only when
// every header byte was written.
bool writeDataHeader(CVFile& file, std::uint32_t stamp) {
  std::string header(kDataMagic, 4);
  platform::putFixed32(header, kVersion);
  platform::putFixed32(header, stamp);
  file.SeekToBegin();
  return file.Write(header.data(), static_cast<int>(header.size())) == static_cast<int>(header.size());
}

}  // namespace

// Any bad field rejects the whole index; a false return may leave entries partly filled, and Init
// then discards them.
bool CGridDataFileCache::ParseIndex(const std::uint8_t* bytes, std::size_t size, std::uint64_t dataLength,
                                    std::uint32_t& stamp, std::uint32_t& nextSequence,
                                    std::vector<Entry>& entries) {
  entries.clear();
  if (!bytes || size < kIndexHeaderSize || std::memcmp(bytes, kIndexMagic, 4) != 0) return false;
  if (platform::decodeFixed32(bytes + 4) != kVersion) return false;
  stamp = platform::decodeFixed32(bytes + 8);
  std::uint32_t count = platform::decodeFixed32(bytes + 12);
  nextSequence = platform::decodeFixed32(bytes + 16);
  // The size must be the header plus exactly count entries: with count 3, trailing or missing
  // bytes after three entries fail.
  if ((size - kIndexHeaderSize) % kIndexEntrySize != 0 ||
      (size - kIndexHeaderSize) / kIndexEntrySize != count) {
    return false;
  }
  std::set<TileKey> seen;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* p = bytes + kIndexHeaderSize + i * kIndexEntrySize;
    Entry e;
    e.key.level = static_cast<std::int32_t>(platform::decodeFixed32(p));
    e.offset = platform::decodeFixed32(p + 4);
    e.size = platform::decodeFixed32(p + 8);
    e.crc = platform::decodeFixed32(p + 12);
    e.sequence = platform::decodeFixed32(p + 16);
    const char* key = reinterpret_cast<const char*>(p + 20);
    std::size_t keyLength = strnlen(key, kKeyField);
    if (keyLength == kKeyField) return false;  // no terminating zero
    if (!GridKey::Parse(std::string_view(key, keyLength), e.key.grid)) return false;
    // Offset plus size is summed in 64 bits, so a record reaching past a truncated data file is
    // caught rather than wrapping.
    if (e.size == 0 || e.offset < kDataHeaderSize) return false;
    if (static_cast<std::uint64_t>(e.offset) + e.size > dataLength) return false;
    // A key listed twice rejects the index.
    if (!seen.insert(e.key).second) return false;
    entries.push_back(std::move(e));
  }
  return true;
}

int CGridDataFileCache::Init(const CVString& indexPath, const CVString& dataPath, int capacity,
                             int byteLimit) {
  Close();
  if (capacity <= 0 || byteLimit <= 0 || indexPath.IsEmpty() || dataPath.IsEmpty()) return 0;
  indexPath_ = indexPath.ToUtf8();
  dataPath_ = dataPath.ToUtf8();
  capacity_ = capacity;
  byteLimit_ = static_cast<std::uint64_t>(byteLimit);
  for (const std::string& path : {indexPath_, dataPath_}) {
    std::string folder = folderOf(path);
    if (!folder.empty()) CreateDirectory(CVString::FromUtf8(folder));
  }

  bool loaded = false;
  if (data_.Open(dataPath, CVFile::modeReadWrite)) {
    std::uint8_t header[kDataHeaderSize];
    int length = data_.GetLength();
    // A data file without the magic or version is not trusted and is recreated below.
    if (length >= static_cast<int>(kDataHeaderSize) && data_.Read(header, sizeof header) == sizeof header &&
        std::memcmp(header, kDataMagic, 4) == 0 && platform::decodeFixed32(header + 4) == kVersion) {
      stamp_ = platform::decodeFixed32(header + 8);
      dataLength_ = static_cast<std::uint64_t>(length);
      std::ifstream in(indexPath_, std::ios::binary);
      std::string index((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::uint32_t indexStamp = 0;
      std::vector<Entry> list;
      // An index file that cannot be opened leaves loaded false, so the cache starts empty.
      if (in.good() || in.eof()) {
        loaded = ParseIndex(reinterpret_cast<const std::uint8_t*>(index.data()), index.size(), dataLength_,
                            indexStamp, nextSequence_, list) &&
                 indexStamp == stamp_;
      }
      if (loaded) {
        for (Entry& e : list) entries_.emplace(e.key, std::move(e));
      }
    }
  }
  if (!loaded) {
    entries_.clear();
    if (!CreateEmpty()) {
      Close();
      return 0;
    }
  }
  // A cache reopened with smaller limits gives up its oldest tiles.
  while (static_cast<int>(entries_.size()) > capacity_ || LiveBytes() > byteLimit_) EvictOldest();
  // Evicted records still occupy the data file, so a file longer than header plus limit is
  // rewritten with live records only.
  if (dataLength_ > kDataHeaderSize + byteLimit_ && !Compact()) return 0;
  Flush();
  return 1;
}

bool CGridDataFileCache::CreateEmpty() {
  data_.Close();
  // modeCreate truncates the data file; sequences restart at 1, and Flush writes an empty index
  // carrying the new stamp.
  stamp_ = freshStamp();
  nextSequence_ = 1;
  entries_.clear();
  if (!data_.Open(CVString::FromUtf8(dataPath_), CVFile::modeCreate | CVFile::modeReadWrite)) return false;
  if (!writeDataHeader(data_, stamp_)) return false;
  data_.Flush();
  dataLength_ = kDataHeaderSize;
  dirty_ = true;
  return Flush() == 1;
}

void CGridDataFileCache::Close() {
  // Pending index changes are written before the file closes.
  if (data_.IsOpened()) Flush();
  data_.Close();
  entries_.clear();
  dirty_ = false;
}

std::uint64_t CGridDataFileCache::LiveBytes() const {
  std::uint64_t total = 0;
  for (const auto& [key, e] : entries_) total += e.size;
  return total;
}

// Linear scan for the lowest sequence; only the map entry goes, and its bytes stay in the data
// file until Compact.
void CGridDataFileCache::EvictOldest() {
  if (entries_.empty()) return;
  auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
    return a.second.sequence < b.second.sequence;
  });
  entries_.erase(oldest);
  dirty_ = true;
}

int CGridDataFileCache::Read(const TileKey& key, platform::Data& out) {
  out.clear();
  if (!IsOpen()) return 0;
  auto it = entries_.find(key);
  if (it == entries_.end()) return 0;
  const Entry& e = it->second;
  out.resize(e.size);
  if (data_.Seek(static_cast<int>(e.offset), CVFile::begin) != static_cast<int>(e.offset) ||
      data_.Read(out.data(), static_cast<int>(e.size)) != static_cast<int>(e.size) ||
      checksum(out.data(), out.size()) != e.crc) {
    // A record that cannot be read back or fails its CRC is dropped from the index.
    out.clear();
    entries_.erase(it);  // damaged: fetched again next time
    dirty_ = true;
    return 0;
  }
  return 1;
}

int CGridDataFileCache::Write(const TileKey& key, const void* data, int size) {
  // A record larger than the byte limit could never fit.
  if (!IsOpen() || !data || size <= 0 || static_cast<std::uint64_t>(size) > byteLimit_) return 0;
  // The old record for this key is dropped first so it counts against neither capacity nor bytes.
  if (entries_.erase(key)) dirty_ = true;
  while (static_cast<int>(entries_.size()) >= capacity_) EvictOldest();
  // With limit 1000, a file at header plus 900 and a 200-byte record: 1100 exceeds 1000, so
  // entries are evicted until live bytes plus 200 fit, then the file is compacted.
  if (dataLength_ + static_cast<std::uint64_t>(size) > kDataHeaderSize + byteLimit_) {
    while (LiveBytes() + static_cast<std::uint64_t>(size) > byteLimit_) EvictOldest();
    if (!Compact()) return 0;
  }
  // File offsets are ints, so the data file stays within the int range.
  if (dataLength_ + static_cast<std::uint64_t>(size) > 0x7FFFFFFF) return 0;
  int at = data_.Seek(0, CVFile::end);
  if (at < 0) return 0;
  if (data_.Write(data, size) != size) {
    // A short write may still have added bytes; the length takes the larger of the start and the
    // new end, and no entry is recorded.
    dataLength_ = static_cast<std::uint64_t>(std::max(at, data_.SeekToEnd()));
    return 0;
  }
  dataLength_ = static_cast<std::uint64_t>(at) + static_cast<std::uint64_t>(size);
  Entry e;
  e.key = key;
  e.offset = static_cast<std::uint32_t>(at);
  e.size = static_cast<std::uint32_t>(size);
  e.crc = checksum(data, static_cast<std::size_t>(size));
  // Sequences grow with each write and Read leaves them alone, so eviction follows write order.
  e.sequence = nextSequence_++;
  entries_.emplace(key, std::move(e));
  dirty_ = true;
  return 1;
}

int CGridDataFileCache::Remove(const TileKey& key) {
  if (!entries_.erase(key)) return 0;
  dirty_ = true;
  return 1;
}

bool CGridDataFileCache::Compact() {
  std::string temporary = dataPath_ + ".tmp";
  // The compacted file gets a new stamp, so if Flush never runs after the rename, the old index
  // mismatches and the cache restarts empty.
  std::uint32_t stamp = stamp_ + 1;
  std::vector<Entry*> live;
  for (auto& [key, e] : entries_) live.push_back(&e);
  // Records are copied in file order, so the old file is read front to back.
  std::sort(live.begin(), live.end(), [](const Entry* a, const Entry* b) { return a->offset < b->offset; });
  std::vector<std::uint32_t> offsets;
  bool ok;
  {
    CVFile out;
    ok = out.Open(CVString::FromUtf8(temporary), CVFile::modeCreate | CVFile::modeReadWrite) &&
         writeDataHeader(out, stamp);
    std::uint32_t at = kDataHeaderSize;
    platform::Data bytes;
    for (Entry* e : live) {
      if (!ok) break;
      bytes.resize(e->size);
      ok = data_.Seek(static_cast<int>(e->offset), CVFile::begin) >= 0 &&
           data_.Read(bytes.data(), static_cast<int>(e->size)) == static_cast<int>(e->size) &&
           out.Write(bytes.data(), static_cast<int>(e->size)) == static_cast<int>(e->size);
      offsets.push_back(at);
      at += e->size;
    }
    ok = ok && out.Flush();
  }
  data_.Close();
  // The data file is closed before the rename, which replaces it only after the copy was flushed.
  if (ok) ok = std::rename(temporary.c_str(), dataPath_.c_str()) == 0;
  if (!ok) {
    std::remove(temporary.c_str());
    // Any failure discards the temporary file and resets the cache empty.
    return CreateEmpty();
  }
  // New offsets are applied only after success; the pointers stay valid because the map was not
  // changed meanwhile.
  for (std::size_t i = 0; i < live.size(); ++i) live[i]->offset = offsets[i];
  stamp_ = stamp;
  if (!data_.Open(CVString::FromUtf8(dataPath_), CVFile::modeReadWrite)) return false;
  dataLength_ = static_cast<std::uint64_t>(std::max(0, data_.GetLength()));
  dirty_ = true;
  return Flush() == 1;
}

int CGridDataFileCache::Flush() {
  if (!dirty_) return 1;
  // Data bytes are flushed before the index that points at them is written.
  if (!data_.Flush()) return 0;
  std::string index(kIndexMagic, 4);
  platform::putFixed32(index, kVersion);
  platform::putFixed32(index, stamp_);
  platform::putFixed32(index, static_cast<std::uint32_t>(entries_.size()));
  platform::putFixed32(index, nextSequence_);
  for (const auto& [key, e] : entries_) {
    platform::putFixed32(index, static_cast<std::uint32_t>(e.key.level));
    platform::putFixed32(index, e.offset);
    platform::putFixed32(index, e.size);
    platform::putFixed32(index, e.crc);
    platform::putFixed32(index, e.sequence);
    std::string field = e.key.grid.Text();
    // Keys are zero-padded to the fixed field width that ParseIndex expects.
    field.resize(kKeyField, '\0');
    index += field;
  }
  std::string temporary = indexPath_ + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(index.data(), static_cast<std::streamsize>(index.size()));
    out.flush();
    if (!out) {
      std::remove(temporary.c_str());
      return 0;
    }
  }
  // The index is written to a temporary file and renamed, so a failed write leaves the previous
  // index in place.
  if (std::rename(temporary.c_str(), indexPath_.c_str()) != 0) {
    std::remove(temporary.c_str());
    return 0;
  }
  // dirty_ clears only after success, so a failed flush is tried again on the next call.
  dirty_ = false;
  return 1;
}

}  // namespace gmengine
