// Reading (inflating every entry into memory) and writing (an archive made from a folder) of a
// 50 MB archive of mixed files, side by side with minizip and libzip. Every writer uses level 9,
// the level this component writes at, so zlib sets the same floor for each. Before the reads are
// timed, ours reads every entry of the archive, compared byte for byte with the files it was made
// from; after the writes, each written archive is read back (by minizip) and compared with the files,
// and each entry ours compressed is compared in size with minizip's: a row that reads or writes
// otherwise, or compresses less, fails.
#include <benchmark/benchmark.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bench/Ratio.h"
#include "kit/codec/zip/ZBDataArchive.h"
#include "kit/codec/zip/ZBFileArchive.h"

namespace {

namespace fs = std::filesystem;

// The one fixture every row shares, built once by corpus(): root is a fresh folder from mkdtemp
// holding the data folder and every archive the rows read or write, and main removes it all at the
// end.
struct Corpus {
  fs::path root;     // holds "data/" (the folder) and the archives
  fs::path folder;   // root / "data"
  fs::path archive;  // the archive every reader reads
  // The sum of the regular files' sizes, with folders adding nothing; each read must total exactly
  // this, and every row reports it as its bytes per iteration.
  std::uint64_t bytes = 0;
  // After corpus() runs, the data folder itself comes first, then collect's order; the minizip and
  // libzip writers add entries in this order, and wantedEntries keys each one by entryName.
  std::vector<fs::path> items;  // folder and files below "data", depth first, sorted
};

// Parent folders are created first, so corpus() can name files under text/, images/ or small/N/
// without making those folders itself.
void writeBytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Word text of exactly n bytes, made only from the seed, so the compressible files come out the
// same on every run.
std::string text(std::size_t n, std::uint32_t seed) {
  static const char* words[] = {"job",   "search",   "resume",   "company", "salary", "city",
                                "apply", "position", "engineer", "manager", "the",    "of",
                                "and",   "for",      "with",     "<item>",  "</item>"};
  std::string s;
  s.reserve(n + 32);
  std::uint32_t x = seed;
  while (s.size() < n) {
    // Each step advances a linear congruential state. Bits 16 and up pick one of the 17 words, low
    // three bits of zero (one step in eight) end the word with a newline, and low six bits equal
    // to 1 append a number.
    x = x * 1664525u + 1013904223u;
    s += words[(x >> 16) % 17];
    s += (x & 7) == 0 ? '\n' : ' ';
    if ((x & 63) == 1) s += std::to_string(x >> 8);
  }
  // The loop can overshoot n by a word, a separator and some digits, which is what the extra 32
  // reserved bytes cover; resize then cuts the text to exactly n.
  s.resize(n);
  return s;
}

// Incompressible bytes standing in for images. seed | 1 keeps the xorshift state nonzero, since a
// zero state would stay zero and give all-zero bytes.
std::string noise(std::size_t n, std::uint64_t seed) {
  std::string s(n, '\0');
  std::uint64_t x = seed | 1;
  for (char& c : s) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // Only the low byte of the state goes into each byte.
    c = static_cast<char>(x);
  }
  return s;
}

// Depth first, with each folder's children sorted before it descends, so the order does not depend
// on the directory iterator. symlink_status keeps a link to a folder from being followed.
void collect(const fs::path& folder, std::vector<fs::path>& items) {
  std::vector<fs::path> children;
  for (const auto& e : fs::directory_iterator(folder)) children.push_back(e.path());
  std::sort(children.begin(), children.end());
  for (const fs::path& c : children) {
    items.push_back(c);
    if (fs::is_directory(fs::symlink_status(c))) collect(c, items);
  }
}

// 50 MB: text of several sizes, incompressible bytes (images), repetitive logs and many small files.
Corpus& corpus() {
  // Built on the first call only, through static initialisation. The Corpus is never deleted; main
  // removes its files.
  static Corpus* c = [] {
    auto* corpus = new Corpus;
    // mkdtemp rewrites the trailing X's in place, so the template must be a writable array rather
    // than a literal.
    char tmpl[] = "/tmp/kavro-zip-bench-XXXXXX";
    corpus->root = mkdtemp(tmpl);
    corpus->folder = corpus->root / "data";
    std::uint32_t seed = 1;
    // 16 text files of 1 MiB, 12 noise files of 1 MiB and 4 logs of 4 MiB give 44 MiB; the small
    // files below add about 4.6 MB, so the total is about 50.8 MB.
    for (int i = 0; i < 16; ++i)
      writeBytes(corpus->folder / "text" / ("t" + std::to_string(i) + ".xml"), text(1 << 20, seed++));
    for (int i = 0; i < 12; ++i)
      writeBytes(corpus->folder / "images" / ("i" + std::to_string(i) + ".png"), noise(1 << 20, seed++));
    for (int i = 0; i < 4; ++i) {
      std::string log;
      while (log.size() < (4u << 20))
        log += "2024-01-01 12:00:0" + std::to_string(log.size() % 10) + " INFO request served\n";
      log.resize(4u << 20);
      writeBytes(corpus->folder / "logs" / ("l" + std::to_string(i) + ".log"), log);
    }
    // i / 40 puts 40 files in each of small/0 to small/5. Every third file is noise of 8192 + 37i
    // bytes and the rest are text of 16384 + 53i bytes: 80 noise files total 1,006,120 bytes and
    // 160 text files total 3,639,040.
    for (int i = 0; i < 240; ++i)
      writeBytes(corpus->folder / "small" / std::to_string(i / 40) / ("s" + std::to_string(i) + ".txt"),
                 i % 3 == 0 ? noise(8192 + i * 37, seed++) : text(16384 + i * 53, seed++));
    collect(corpus->folder, corpus->items);
    // The folder goes first so that its own "data/" entry is both expected and written.
    corpus->items.insert(corpus->items.begin(), corpus->folder);
    for (const fs::path& p : corpus->items)
      if (fs::is_regular_file(fs::symlink_status(p))) corpus->bytes += fs::file_size(p);
    corpus->archive = corpus->root / "read.zip";
    auto archive = kavro::ZBFileArchive::archiveWithArchivePath(corpus->archive.string());
    // Ours makes the archive that all three readers time; without it no read row could be checked,
    // so anything other than 1 ends the run.
    if (archive->deflateDirectory(corpus->folder.string(), corpus->root.string()) != 1) std::abort();
    return corpus;
  }();
  return *c;
}

// Names are relative to root, so every entry begins with "data/", and a folder gets a trailing
// slash, for example root/data/small/0 becomes "data/small/0/".
std::string entryName(const fs::path& p) {
  std::string name = fs::relative(p, corpus().root).string();
  return fs::is_directory(fs::symlink_status(p)) ? name + "/" : name;
}

// ---- The answers ----

// The bytes every entry must hold, by name ("" for a folder's).
const std::map<std::string, std::string>& wantedEntries() {
  // Read from disk once, on first use; a folder maps to "", which matches readers that record
  // folders as empty.
  static const std::map<std::string, std::string> entries = [] {
    std::map<std::string, std::string> out;
    for (const fs::path& p : corpus().items) {
      std::string bytes;
      if (fs::is_regular_file(fs::symlink_status(p))) {
        std::ifstream in(p, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
      out.emplace(entryName(p), std::move(bytes));
    }
    return out;
  }();
  return entries;
}

// Why the entries read (name to bytes) are not the files; empty when they are.
std::string entriesDiffer(const std::map<std::string, std::string>& read) {
  const auto& wanted = wantedEntries();
  // Two passes: first every wanted name must be present with equal bytes, then no name may be read
  // that has no file. The first mismatch found is the one reported.
  for (const auto& [name, bytes] : wanted) {
    auto it = read.find(name);
    if (it == read.end()) return "no entry " + name;
    if (it->second != bytes)
      return "entry " + name + " holds " + std::to_string(it->second.size()) +
             " bytes other than its file's " + std::to_string(bytes.size());
  }
  for (const auto& [name, bytes] : read)
    if (!wanted.count(name)) return "an entry of no file: " + name;
  return "";
}

// Ours reading every entry of the archive the reads time.
std::string oursReadDiffers() {
  auto archive = kavro::ZBDataArchive::archiveWithArchivePath(corpus().archive.string());
  std::map<std::string, std::string> read;
  // An entry that is not a file is recorded as empty, so it matches the "" that wantedEntries
  // holds for a folder.
  for (const std::string& name : archive->files_name_list()) {
    if (!archive->is_file(name)) {
      read.emplace(name, "");
      continue;
    }
    std::optional<platform::Data> bytes = archive->file_get_contents(name);
    if (!bytes) return "entry " + name + " did not read";
    read.emplace(name, std::string(bytes->begin(), bytes->end()));
  }
  return entriesDiffer(read);
}

// A written archive read back by minizip: each entry's bytes, and its compressed size.
struct ReadBack {
  std::map<std::string, std::string> entries;
  std::map<std::string, std::uint64_t> compressed;
  std::string error;
};
ReadBack readBack(const fs::path& archive) {
  ReadBack out;
  unzFile zf = unzOpen64(archive.c_str());
  // A failed open returns at once, with no entries and the error set.
  if (!zf) return {{}, {}, "it does not open"};
  int rc = unzGoToFirstFile(zf);
  for (; rc == UNZ_OK; rc = unzGoToNextFile(zf)) {
    unz_file_info64 info;
    char name[1024];
    if (unzGetCurrentFileInfo64(zf, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK ||
        unzOpenCurrentFile(zf) != UNZ_OK) {
      out.error = "an entry does not open";
      break;
    }
    // The buffer is sized from the entry's recorded uncompressed size, and the read must fill it
    // exactly.
    std::string bytes(info.uncompressed_size, '\0');
    const int n =
        bytes.empty() ? 0 : unzReadCurrentFile(zf, bytes.data(), static_cast<unsigned>(bytes.size()));
    // Closing checks the entry's CRC.
    if (unzCloseCurrentFile(zf) != UNZ_OK || n != static_cast<int>(bytes.size())) {
      out.error = std::string("entry ") + name + " does not read back";
      break;
    }
    out.entries.emplace(name, std::move(bytes));
    out.compressed.emplace(name, info.compressed_size);
  }
  // The loop stops at the end of the list or on any other code. Any other code, with no error
  // already set, means the list of entries broke off.
  if (out.error.empty() && rc != UNZ_END_OF_LIST_OF_FILE) out.error = "its list of entries breaks off";
  unzClose(zf);
  return out;
}

// The archives the writes left, each read back and compared with the files; ours' entries compressed
// to within 2 % of minizip's at the same level (10 % an entry). Why the write row fails, or empty.
std::string writesDiffer() {
  // Minizip's archive is read once and used twice: to check its own contents and as the size
  // baseline for ours.
  const ReadBack minizip = readBack(corpus().root / "minizip.zip");
  // All three archives must hold exactly the files; only ours is also held to minizip's sizes.
  for (std::string_view side : {"ours", "minizip", "libzip"}) {
    const ReadBack written =
        side == "minizip" ? minizip : readBack(corpus().root / (std::string(side) + ".zip"));
    const std::string why = written.error.empty() ? entriesDiffer(written.entries) : written.error;
    if (!why.empty()) return std::string(side) + "'s archive read back: " + why;
    if (side != "ours") continue;
    // zlib at one level, fed in other pieces, may come out a little longer.
    std::uint64_t ours = 0, theirs = 0;
    for (const auto& [name, size] : written.compressed) {
      auto peer = minizip.compressed.find(name);
      // A name missing from minizip's archive counts as size 0, so that entry fails unless it is
      // at most 64 bytes.
      const std::uint64_t peerSize = peer == minizip.compressed.end() ? 0 : peer->second;
      // The per-entry limit is 10 % plus 64 bytes: a 1,000-byte minizip entry lets ours reach
      // 1,164.
      if (size > peerSize + peerSize / 10 + 64)
        return "ours compressed " + name + " to " + std::to_string(size) + " bytes, minizip to " +
               std::to_string(peerSize);
      ours += size;
      theirs += peerSize;
    }
    // The whole-archive limit is 2 %: if minizip's entries total 30,000,000 bytes, ours may reach
    // 30,600,000.
    if (ours > theirs + theirs / 50)
      return "ours compressed the files to " + std::to_string(ours) + " bytes, minizip to " +
             std::to_string(theirs);
  }
  return "";
}

// Reading

void BM_Read_Ours(benchmark::State& state) {
  Corpus& c = corpus();
  for (auto _ : state) {
    // Opening the archive is part of each timed iteration, the same as for minizip and libzip.
    auto archive = kavro::ZBDataArchive::archiveWithArchivePath(c.archive.string());
    std::uint64_t total = 0;
    for (const std::string& name : archive->files_name_list()) {
      if (!archive->is_file(name)) continue;
      std::optional<platform::Data> bytes = archive->file_get_contents(name);
      if (!bytes) state.SkipWithError("entry did not read");
      // An entry that failed to read adds 0, so the total check below flags it as well.
      total += bytes ? bytes->size() : 0;
    }
    if (total != c.bytes) state.SkipWithError("wrong total");
  }
  // Throughput counts uncompressed file bytes, the same figure for all three readers, so their
  // MB/s compare directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.bytes));
}

void BM_Read_Minizip(benchmark::State& state) {
  Corpus& c = corpus();
  std::vector<char> buffer;
  for (auto _ : state) {
    unzFile zf = unzOpen64(c.archive.c_str());
    std::uint64_t total = 0;
    for (int rc = unzGoToFirstFile(zf); rc == UNZ_OK; rc = unzGoToNextFile(zf)) {
      unz_file_info64 info;
      char name[1024];
      unzGetCurrentFileInfo64(zf, &info, name, sizeof name, nullptr, 0, nullptr, 0);
      // Folder entries end in '/' and are skipped; the name[0] test keeps strlen - 1 from running
      // on an empty name.
      if (name[0] && name[std::strlen(name) - 1] == '/') continue;
      buffer.resize(info.uncompressed_size + 1);
      unzOpenCurrentFile(zf);
      // One read for the whole entry; the byte count it returns is what goes into the total.
      int n = unzReadCurrentFile(zf, buffer.data(), static_cast<unsigned>(buffer.size()));
      if (unzCloseCurrentFile(zf) != UNZ_OK || n < 0) state.SkipWithError("entry did not read");
      total += static_cast<std::uint64_t>(n);
    }
    unzClose(zf);
    if (total != c.bytes) state.SkipWithError("wrong total");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.bytes));
}

void BM_Read_Libzip(benchmark::State& state) {
  Corpus& c = corpus();
  std::vector<char> buffer;
  for (auto _ : state) {
    int error = 0;
    zip_t* za = zip_open(c.archive.c_str(), ZIP_RDONLY, &error);
    std::uint64_t total = 0;
    zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
      zip_stat_t st;
      zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
      std::string name = st.name;
      if (!name.empty() && name.back() == '/') continue;
      // Sized to the entry's stat size, so one zip_fread can take the whole entry.
      buffer.resize(st.size);
      zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
      zip_int64_t got = zip_fread(f, buffer.data(), st.size);
      if (zip_fclose(f) != 0 || got < 0) state.SkipWithError("entry did not read");
      total += static_cast<std::uint64_t>(got);
    }
    // The archive was opened read-only, so discarding it closes it without writing anything.
    zip_discard(za);
    if (total != c.bytes) state.SkipWithError("wrong total");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.bytes));
}

// Writing

void BM_Write_Ours(benchmark::State& state) {
  Corpus& c = corpus();
  std::string out = (c.root / "ours.zip").string();
  for (auto _ : state) {
    // The last iteration's archive is removed so each iteration writes a new file rather than
    // opening an existing one.
    fs::remove(out);
    auto archive = kavro::ZBFileArchive::archiveWithArchivePath(out);
    if (archive->deflateDirectory(c.folder.string(), c.root.string()) != 1)
      state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.bytes));
}

void BM_Write_Minizip(benchmark::State& state) {
  Corpus& c = corpus();
  std::string out = (c.root / "minizip.zip").string();
  // One 256 KiB buffer serves for copying every file.
  std::vector<char> buffer(262144);
  for (auto _ : state) {
    zipFile zf = zipOpen64(out.c_str(), APPEND_STATUS_CREATE);
    for (const fs::path& p : c.items) {
      std::string name = entryName(p);
      zip_fileinfo info{};
      bool folder = name.back() == '/';
      // Folders are stored with method 0 and no data. Files are deflated at level 9, with negative
      // window bits for raw deflate, the stream zip entries hold.
      zipOpenNewFileInZip3_64(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                              folder ? 0 : Z_DEFLATED, folder ? 0 : 9, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY,
                              nullptr, 0, 0);
      if (!folder) {
        std::FILE* in = std::fopen(p.c_str(), "rb");
        std::size_t n;
        while ((n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0)
          zipWriteInFileInZip(zf, buffer.data(), static_cast<unsigned>(n));
        std::fclose(in);
      }
      zipCloseFileInZip(zf);
    }
    if (zipClose(zf, nullptr) != ZIP_OK) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.bytes));
}

void BM_Write_Libzip(benchmark::State& state) {
  Corpus& c = corpus();
  std::string out = (c.root / "libzip.zip").string();
  for (auto _ : state) {
    int error = 0;
    // ZIP_TRUNCATE empties the archive left by the previous iteration.
    zip_t* za = zip_open(out.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const fs::path& p : c.items) {
      std::string name = entryName(p);
      if (name.back() == '/') {
        zip_dir_add(za, name.c_str(), ZIP_FL_ENC_UTF_8);
        continue;
      }
      // libzip reads and compresses a file source when the archive is closed, so most of this
      // row's work is timed inside zip_close.
      zip_source_t* source = zip_source_file(za, p.c_str(), 0, -1);
      zip_int64_t index = zip_file_add(za, name.c_str(), source, ZIP_FL_ENC_UTF_8);
      // The level is set on the entry after it is added, to match the level 9 used by the other
      // writers.
      zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
    }
    if (zip_close(za) != 0) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.bytes));
}

// Each read row runs for at least two seconds of real time.
BENCHMARK(BM_Read_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_Read_Minizip)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_Read_Libzip)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
// Each write row runs three fixed iterations; the archives its last iteration leaves are the ones
// writesDiffer checks.
BENCHMARK(BM_Write_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Write_Minizip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Write_Libzip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// For example, "zip Read 50 MB".
std::string rowName(const char* kind) { return std::string("zip ") + kind + " 50 MB"; }

// MB/s side by side and the ratios, from the best repetitions.
void printRatios(const kavro::bench::BestOfReporter& reporter) {
  // bytes_per_second comes from SetBytesProcessed; dividing by 1e6 gives MB/s.
  auto mbps = [&](const std::string& name) { return reporter.counter(name, "bytes_per_second") / 1e6; };
  std::printf("\nzip, %.1f MB of mixed files (MB/s, higher is better)\n", corpus().bytes / 1e6);
  for (const char* kind : {"Read", "Write"}) {
    const double ours = mbps(std::string("BM_") + kind + "_Ours");
    const double minizip = mbps(std::string("BM_") + kind + "_Minizip");
    const double libzip = mbps(std::string("BM_") + kind + "_Libzip");
    std::printf("%-6s ours %8.1f  minizip %8.1f  libzip %8.1f   ours/minizip %.2f  ours/libzip %.2f\n", kind,
                ours, minizip, libzip, minizip > 0 ? ours / minizip : 0, libzip > 0 ? ours / libzip : 0);
    // One row per peer, each held to a ratio of 0.8 of that peer's speed.
    for (auto [peer, rate] : {std::pair{"minizip", minizip}, std::pair{"libzip", libzip}}) {
      kavro::bench::reportRatio(rowName(kind), kavro::bench::figure(ours, "MB/s"),
                                std::string(peer) + " " + kavro::bench::figure(rate, "MB/s"),
                                ours > 0 && rate > 0 ? ours / rate : 0.0, 0.8);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The 50 MB corpus and the archive being read are made before any timing, so building them is
  // timed by no row.
  corpus();
  const std::string readWhy = oursReadDiffers();
  // Ours is checked on every entry before anything is timed.
  kavro::bench::checkOutput(rowName("Read"), readWhy.empty(), readWhy);
  kavro::bench::BestOfReporter reporter;
  kavro::bench::runBestOf(argc, argv, reporter, 1);
  // This runs after the benchmarks because it reads the archives the write rows left.
  const std::string writeWhy = writesDiffer();
  kavro::bench::checkOutput(rowName("Write"), writeWhy.empty(), writeWhy);
  printRatios(reporter);
  // The error_code form keeps a failed removal from throwing at exit.
  std::error_code ec;
  fs::remove_all(corpus().root, ec);
  return 0;
}
