#pragma once
#include "platform/ui/ViewController.h"

namespace kavro {

// A controller that allows every interface orientation: the login sheet, and the invisible
// controller it is presented from. Main thread only.
class NetAutorotatingViewController : public platform::ViewController {
 public:
  bool shouldAutorotateToInterfaceOrientation(platform::InterfaceOrientation) override { return true; }
};

}  // namespace kavro
