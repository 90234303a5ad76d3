#pragma once
#include "mapsdk/display/GMKGeometry.h"
#include "mapsdk/engine/CVGlobalMan.h"
#include "mapsdk/engine/VRect.h"

// The SDK's geometry against the engine's: map points and the engine's integer points (origin at
// the world's centre, y up), view points and the engine's pixels. Stateless; any thread.
namespace mapsdk {

// Map points and engine points, with hw, hh the world's half sizes truncated.
gmengine::_VPoint GMKMapPointToVPoint(const GMKMapPoint& point);
GMKMapPoint GMKVPointToMapPoint(const gmengine::_VPoint& point);
gmengine::_VRect GMKMapRectToVRect(const GMKMapRect& rect);
GMKMapRect GMKVRectToMapRect(const gmengine::_VRect& rect);

// View points and engine pixels: doubled (halved) on a 640-pixel-wide engine screen. The screen is
// the caller's engine's (a map view's, through its handle).
GMKPixelPoint GMKScreenPointToPixel(const GMKPixelPoint& point, const gmengine::CVScreenRecord& screen);
GMKPixelPoint GMKPixelToScreenPoint(const GMKPixelPoint& point, const gmengine::CVScreenRecord& screen);
GMKPixelSize GMKScreenSizeToPixel(const GMKPixelSize& size, const gmengine::CVScreenRecord& screen);

}  // namespace mapsdk
