/*
 * Holds the update state of one offline city as the application sees it: name, id, local and
 * server size, percent done, state, whether an update is flagged, and centre point. It is a plain
 * value with accessors. The offline map builds a fresh one from each record and hands it to the
 * caller.
 */
#pragma once
#include <string>

#include "mapsdk/engine/GMKCodes.h"

namespace mapsdk {

// A geographic point, which the offline map fills from a record's Mercator centre.
struct GMKOfflineCoordinate {
  double latitude = 0;
  double longitude = 0;
};

// The update state of one offline city. An empty name stands for a city without one.
class GMKOLUpdateElement {
 public:
  const std::string& cityName() const { return cityName_; }
  void setCityName(std::string name) { cityName_ = std::move(name); }
  int cityID() const { return cityID_; }
  void setCityID(int id) { cityID_ = id; }
  int size() const { return size_; }
  void setSize(int size) { size_ = size; }
  int serversize() const { return serversize_; }
  // Filled only when the local or server half flags an update; otherwise it stays 0.
  void setServersize(int size) { serversize_ = size; }
  // Percent; 100 once complete.
  int ratio() const { return ratio_; }
  void setRatio(int ratio) { ratio_ = ratio; }
  GMKOfflineCityState status() const { return status_; }
  void setStatus(GMKOfflineCityState status) { status_ = status; }
  bool update() const { return update_; }
  void setUpdate(bool update) { update_ = update; }
  GMKOfflineCoordinate pt() const { return pt_; }
  void setPt(GMKOfflineCoordinate pt) { pt_ = pt; }

 private:
  std::string cityName_;
  int cityID_ = 0;
  int size_ = 0;
  int serversize_ = 0;
  int ratio_ = 0;
  GMKOfflineCityState status_ = GMKOfflineCityState::None;
  bool update_ = false;
  GMKOfflineCoordinate pt_;
};

}  // namespace mapsdk
