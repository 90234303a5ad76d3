#pragma once
#include <memory>
#include <vector>

#include "mapsdk/search/GMKAddrInfo.h"
#include "mapsdk/search/GMKBusLineResult.h"
#include "mapsdk/search/GMKLine.h"
#include "mapsdk/search/GMKPlanResult.h"
#include "mapsdk/search/GMKPoiResult.h"
#include "mapsdk/search/GMKRoute.h"
#include "mapsdk/search/GMKRouteAddrResult.h"
#include "mapsdk/search/GMKRoutePlan.h"
#include "mapsdk/search/GMKSuggestionResult.h"
#include "mapsdk/search/GMKTransitRoutePlan.h"
#include "mapsdk/search/SearchAnswer.h"
#include "mapsdk/search/SearchResultRecords.h"

namespace mapsdk {

// The engine's side of GMKNotifier: hands the engine's answers to the delegates GMKNotifier keeps,
// turning the engine's search records into the SDK's result objects. Main thread only.
class SearchResultConverter {
 public:
  SearchResultConverter() = delete;

  // An answer of the engine's UI queue, with the record it carries (none when it came without).
  static void notify(gmengine::SearchType type, gmengine::SearchError error,
                     const gmengine::SearchAnswer* answer);

  // Converters: false when the record is missing (or of a type they do not take).
  static bool getPoiResult(std::vector<std::shared_ptr<GMKPoiResult>>& array,
                           const gmengine::SearchRecord& record, gmengine::SearchType type);
  static bool getAddrInfo(GMKAddrInfo& info, const gmengine::tag_PoiSearchRst* record);
  static bool getGeocodeInfo(GMKAddrInfo& info, const gmengine::tag_GeocodeRst* record);
  static bool getTransitRouteResult(GMKPlanResult& result, const gmengine::tag_BusRouteRst* record);
  static void getTransitRoutePlan(GMKTransitRoutePlan& plan, const gmengine::tag_BusRoute& route, int index);
  static void getBusLine(GMKLine& line, const gmengine::tag_BusLine& leg);
  static void getStationInfo(GMKLine& line, const gmengine::tag_BusTransStop& start,
                             const gmengine::tag_BusTransStop& end);
  static void getBusTrans(GMKRoute& route, const gmengine::tag_BusTransStop& stop);
  static bool getRouteResult(GMKPlanResult& result, const gmengine::tag_CarRouteRst* record, int type);
  static void getDrivingRoutePlan(GMKRoutePlan& plan, const gmengine::tag_CarRoute& route);
  static void getRouteInfo(GMKRoute& route, const gmengine::tag_CarRoute& data);
  // The route kind asked for: 0 driving, 1 transit, 2 walking.
  static int getRouteAddrResult(GMKRouteAddrResult& result, const gmengine::tag_RouteAddrRst* record);
  static void getSuggestionResult(GMKSuggestionResult& result, const gmengine::tag_SuggestionResult* record);
  static void getBusLineResult(GMKBusLineResult& result, const gmengine::tag_BusLineRst* record);

  // One announcement of a kind, with the record its converter reads.
  static void deliver(gmengine::NotifierKind kind, int wParam, gmengine::SearchType type,
                      const gmengine::SearchRecord& record);
};

}  // namespace mapsdk
