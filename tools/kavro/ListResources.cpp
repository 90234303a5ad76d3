// list-resources FOLDER OUT.cpp: writes the list of what the build ships in its resources folder,
// which the runner checks at every start (tools/kavro/ShippedResources.h): each file by its path
// under the folder, and each string table's keys. OUT is rewritten only when the list changed, so
// a picture edited in place reaches the runner without a relink.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/foundation/StringTable.h"

namespace {

namespace fs = std::filesystem;

// A C++ string literal of any bytes: octal escapes never run into the next character.
std::string literal(std::string_view bytes) {
  std::string out = "\"";
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
        std::string_view("_-./@ ").find(c) != std::string_view::npos) {
      out += c;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\%03o", u);
      out += escape;
    }
  }
  return out + "\"";
}

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: list-resources FOLDER OUT.cpp\n");
    return 2;
  }
  const fs::path root = argv[1];
  std::vector<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) paths.push_back(fs::relative(entry.path(), root).generic_string());
  }
  std::sort(paths.begin(), paths.end());

  std::ostringstream tables, files;
  int table = 0;
  for (const std::string& path : paths) {
    std::string keys = "{}";
    if (fs::path(path).extension() == ".strings") {
      platform::StringTable::Failure failure;
      const std::string text = read(root / path);
      auto parsed = platform::StringTable::parseFile(platform::Data(text.begin(), text.end()), failure);
      if (!parsed) {
        std::fprintf(stderr, "list-resources: %s/%s: %s\n", root.c_str(), path.c_str(),
                     failure.description().c_str());
        return 1;
      }
      tables << "constexpr std::string_view ShippedTable" << table << "[] = {\n";
      for (std::string_view key : parsed->keys()) tables << "    " << literal(key) << ",\n";
      tables << "};\n";
      keys = "ShippedTable" + std::to_string(table++);
    }
    files << "    {" << literal(path) << ", " << keys << "},\n";
  }

  std::ostringstream out;
  out << "// Written by tools/kavro/ListResources.cpp from the resources folder; not edited by hand.\n"
      << "#include \"tools/kavro/ShippedResources.h\"\n\n"
      << "namespace kavro::runner {\n\nnamespace {\n\n"
      << tables.str() << "\nconst ShippedFile ShippedFiles[] = {\n"
      << files.str() << "};\n\n}  // namespace\n\n"
      << "std::span<const ShippedFile> shippedResources() { return ShippedFiles; }\n\n"
      << "}  // namespace kavro::runner\n";
  const std::string text = out.str();
  if (read(argv[2]) == text) return 0;
  const std::string temporary = std::string(argv[2]) + ".new";
  std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  std::error_code ec;
  if (file) fs::rename(temporary, argv[2], ec);
  if (!file || ec) {
    std::fprintf(stderr, "list-resources: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
