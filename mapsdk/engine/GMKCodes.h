#pragma once

// The codes the map SDK's face hands its delegates and callers: search result types, search
// errors, offline states and an offline city's state. The numbers are the engine's own.
namespace mapsdk {

// Result types of a search: the type of the answer a delegate hears with its result.
enum class GMKSearchType : int {
  NetworkState = -1,
  None = 0,
  City = 2,        // one city named by the keyword (answer-chosen)
  CityCenter = 4,  // city at the map centre
  PoiDetail = 6,   // one POI with details (answer-chosen)
  CityList = 7,    // keyword found in several cities (answer-chosen)
  PoiInCity = 11,
  PoiAround = 12,  // POI around a centre (answer-chosen)
  Transit = 14,
  BusLine = 18,
  Driving = 20,
  PoiInBounds = 21,
  RouteAddr = 23,  // route ends to choose from (answer-chosen)
  MapPoint = 26,
  MapPointPoi = 28,  // parsed as a map point answer and reported as MapPoint
  Walking = 31,
  Geocode = 35,
  ReverseGeocode = 44,
  MultiKeyPoi = 45,
  Link = 500,  // answer-chosen
  Suggestion = 506,
  OfflineCities = 507,
  PoiBkgData = 510,
};

constexpr int ToInt(GMKSearchType type) { return static_cast<int>(type); }

// The error a search delegate hears. A number that comes in from outside the list (an announcement
// posted by hand) is kept as it came and reads as a failure.
enum class GMKSearchError : int {
  None = 0,
  Network = 2,
  Unparsable = 3,
  RouteEndsToChoose = 4,  // the result carries the candidate ends instead of a route
  NothingFound = 100,     // an empty result, and every route failure of the engine
  BadAnswer = 101,
  Unconvertible = 102,
  RecordUnconvertible = 310,  // the stored record could not be turned into the result object
};

constexpr int ToInt(GMKSearchError error) { return static_cast<int>(error); }

// The offline states the offline delegate hears (the engine's UI message 65289 carries them).
enum class GMKOfflineState : int {
  CityChanged = 0,      // kept inside the SDK
  FirstLoggedCity = 1,  // kept inside the SDK
  Installing = 2,       // value: package number
  NotInstalled = 3,     // value: count
  NewerVersion = 4,     // delivered with value 0
  PackagesDone = 5,     // value: 0 all installed, 1 otherwise
  FolderInstalled = 6,  // value: count
};

constexpr int ToInt(GMKOfflineState state) { return static_cast<int>(state); }

// Where an offline city's download stands. The record file keeps the number; a number it holds
// that is not listed is kept as read and written back unchanged (the city then counts as neither
// queued nor finished).
enum class GMKOfflineCityState : int { None = 0, Downloading = 1, Queued = 2, Stopped = 3, Finished = 4 };

constexpr int ToInt(GMKOfflineCityState state) { return static_cast<int>(state); }

}  // namespace mapsdk
