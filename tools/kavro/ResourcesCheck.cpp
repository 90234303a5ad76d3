#include "tools/kavro/ResourcesCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/core/DataItemResult.h"
#include "kit/core/DataLoadAndParser.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/StringTable.h"
#include "platform/foundation/Text.h"
#include "platform/ui/ViewDescription.h"
#include "platform/xml/XMLParser.h"
#include "tools/kavro/ShippedResources.h"

namespace kavro::runner {

namespace {

namespace fs = std::filesystem;

// The shipped files are far under this.
constexpr std::size_t MostFileBytes = 16u << 20;

enum class Kind { StringTable, Xml, Png, Text, Other };

std::optional<Kind> kindOf(const fs::path& path) {
  const std::string extension = path.extension().string();
  if (extension == ".strings") return Kind::StringTable;
  if (extension == ".xml") return Kind::Xml;
  if (extension == ".png") return Kind::Png;
  if (extension == ".sign") return Kind::Text;
  return std::nullopt;
}

// The whole file, or why it cannot be read ("" with missing set when it is not there). It is
// opened without waiting, so that a pipe or a device put in a file's place is refused rather than
// waited on; a folder there is refused as they are.
std::optional<platform::Data> readFile(const std::string& path, std::string& problem, bool& missing) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    missing = errno == ENOENT || errno == ENOTDIR;
    problem = std::strerror(errno);
    return std::nullopt;
  }
  struct stat st {};
  std::optional<platform::Data> bytes;
  if (::fstat(fd, &st) != 0) {
    problem = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    problem = S_ISDIR(st.st_mode) ? "a folder, not a regular file" : "not a regular file";
  } else if (static_cast<std::uint64_t>(st.st_size) > MostFileBytes) {
    problem = "larger than " + std::to_string(MostFileBytes >> 20) + " MiB";
  } else {
    // A byte beyond the size, for a file that grows while it is read to show.
    platform::Data data(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t have = 0;
    while (have < data.size()) {
      const ssize_t n = ::read(fd, data.data() + have, data.size() - have);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        problem = std::strerror(errno);
        break;
      }
      if (n == 0) break;
      have += static_cast<std::size_t>(n);
    }
    if (problem.empty() && have > static_cast<std::size_t>(st.st_size))
      problem = "it changed while it was read";
    if (problem.empty()) {
      data.resize(have);
      bytes = std::move(data);
    }
  }
  ::close(fd);
  return bytes;
}

// Where a file breaks, put after its path (":4", ":12:5", ": byte 7" or ""), and what is wrong;
// no reason when it is sound.
struct Problem {
  std::string place;
  std::string reason;
};

Problem atByte(std::size_t at, std::string reason) {
  return {": byte " + std::to_string(at), std::move(reason)};
}

Problem stringTableProblem(const platform::Data& bytes, std::optional<platform::StringTable>& table) {
  platform::StringTable::Failure failure;
  table = platform::StringTable::parseFile(bytes, failure);
  if (table) return {};
  return {failure.line ? ":" + std::to_string(failure.line) : std::string(), failure.reason};
}

// A table cut short (at a line's end it still parses) or an older one lacks texts the application
// looks up, which would come up blank: the first key it lacks, and how many more.
std::string lackedKeys(const platform::StringTable& table, std::span<const std::string_view> keys) {
  std::string first;
  std::size_t lacked = 0;
  for (std::string_view key : keys) {
    if (table.lookup(key)) continue;
    if (lacked++ == 0) first = key;
  }
  if (lacked == 0) return "";
  std::string said = "it lacks the text " + platform::quoted(first);
  if (lacked > 1)
    said += " and " + std::to_string(lacked - 1) + " more of the " + std::to_string(keys.size()) +
            " it ships with";
  return said;
}

// Read as the application reads a skin: the same parser with the same limits, and then its items.
Problem xmlProblem(const platform::Data& bytes, bool skin) {
  platform::XMLParser parser;
  parser.setMaximumDepth(DataLoadAndParser::MaximumDepth);
  parser.setMaximumInputSize(DataLoadAndParser::MaximumAnswerSize);
  if (!parser.parse(bytes)) {
    std::string reason = parser.parserError() ? parser.parserError()->localizedDescription : "not XML";
    const std::string place =
        ":" + std::to_string(parser.lineNumber()) + ":" + std::to_string(parser.columnNumber());
    const std::string placeSaid = " (line " + std::to_string(parser.lineNumber()) + ", column " +
                                  std::to_string(parser.columnNumber()) + ")";
    if (reason.ends_with(placeSaid)) reason.resize(reason.size() - placeSaid.size());
    return {place, reason};
  }
  if (!skin) return {};
  // As the skin reads it: the rows of its answer.
  auto loader = DataLoadAndParser::initWithData(bytes);
  auto items = loader ? loader->getResult() : nullptr;
  if (loader) loader->stopLoading();
  if (items && items->isValidListData()) return {};
  return {"", "no skin in it (a <result> of 1 and <item>s in its <resultbody>)"};
}

std::uint32_t bigEndian32(const std::uint8_t* at) {
  return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
}

// A picture's frame without decoding it: the signature, then chunks that lie inside the file and
// match their check sums, a header first and an end last. A picture cut short or with a byte
// changed fails here as it fails the decoder, which would leave its place blank.
Problem pngProblem(const platform::Data& bytes) {
  static constexpr std::uint8_t Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (bytes.size() < sizeof Signature || !std::equal(Signature, Signature + sizeof Signature, bytes.begin()))
    return atByte(0, "not a PNG picture");
  std::size_t at = sizeof Signature;
  for (bool first = true;; first = false) {
    if (bytes.size() - at < 12) return atByte(at, "the file ends inside a chunk");
    const std::uint32_t length = bigEndian32(&bytes[at]);
    const std::string_view type(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
    if (!std::all_of(type.begin(), type.end(), [](char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }))
      return atByte(at, "not a chunk");
    if (length > bytes.size() - at - 12)
      return atByte(at, "the file ends inside the " + std::string(type) + " chunk");
    if (first && (type != "IHDR" || length != 13)) return atByte(at, "no IHDR chunk first");
    const std::uint32_t sum = static_cast<std::uint32_t>(
        ::crc32(::crc32(0, nullptr, 0), &bytes[at + 4], static_cast<uInt>(length + 4)));
    if (sum != bigEndian32(&bytes[at + 8 + length]))
      return atByte(at, "the " + std::string(type) + " chunk fails its check sum");
    at += 12 + std::size_t{length};
    if (type == "IEND") return {};
  }
}

Problem textProblem(const platform::Data& bytes) {
  const std::size_t bad = platform::invalidUtf8At(platform::viewOfData(bytes));
  if (bad == std::string_view::npos) return {};
  return atByte(bad, "not UTF-8 text");
}

// What is wrong with a shipped file, in one line from "a resources file ...", or "".
std::string fileProblem(const std::string& path, const ShippedFile& shipped) {
  std::string unread;
  bool missing = false;
  auto bytes = readFile(path, unread, missing);
  if (missing) return "a resources file is missing: " + path;
  if (!bytes) return "a resources file cannot be read: " + path + ": " + unread;
  Problem problem;
  std::optional<platform::StringTable> table;
  switch (kindOf(path).value_or(Kind::Other)) {
    case Kind::StringTable:
      problem = stringTableProblem(*bytes, table);
      break;
    case Kind::Xml:
      problem = xmlProblem(*bytes, fs::path(path).filename() == "skin.xml");
      break;
    case Kind::Png:
      problem = pngProblem(*bytes);
      break;
    case Kind::Text:
      problem = textProblem(*bytes);
      break;
    case Kind::Other:
      break;
  }
  if (!problem.reason.empty())
    return "a resources file does not parse: " + path + problem.place + ": " + problem.reason;
  if (table) {
    if (std::string lacked = lackedKeys(*table, shipped.keys); !lacked.empty())
      return "a resources file is not whole: " + path + ": " + lacked;
  }
  return "";
}

}  // namespace

std::string resourcesProblem() {
  const std::string root = platform::Environment::resourceRoot();
  const char* set = std::getenv("KAVRO_RESOURCES");
  const std::string named = set && *set ? "$KAVRO_RESOURCES (" + root + ")" : "the resources folder " + root;
  std::error_code ec;
  const auto status = fs::status(root, ec);
  if (!fs::exists(status)) return named + " is not there";
  if (!fs::is_directory(status)) return named + " is not a folder";

  if (fs::is_empty(root, ec) && !ec) return named + " is empty";
  // What the build shipped, in the order of their paths; the first that fails is said. Anything
  // else in the folder the application never reads.
  for (const ShippedFile& shipped : shippedResources()) {
    if (std::string problem = fileProblem(root + "/" + std::string(shipped.path), shipped); !problem.empty())
      return problem;
  }
  return "";
}

}  // namespace kavro::runner
