#pragma once
#include <string>
#include <vector>

namespace mapsdk {

// An offline city as a caller asks for it: its id and name, its size in bytes, its centre in
// engine map units, the version of its data (the data, map and city versions alike), its levels
// (the package's base level, first and last level) and the names of its package files
// ("column_row" of the base-level tile).
struct GMKOfflineCity {
  int cityID = 0;
  std::string cityName;
  int size = 0;
  int x = 0;
  int y = 0;
  std::string version;
  int baseLevel = 0;
  int firstLevel = 0;
  int lastLevel = 0;
  std::vector<std::string> packages;
};

}  // namespace mapsdk
