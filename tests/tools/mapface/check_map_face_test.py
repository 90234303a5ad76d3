"""The map face check over small trees: a face that keeps to itself passes, and an engine header
reached from the application or the runner's map commands, directly or through a face header,
fails with the chain that brought it in."""

import io
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from small_tree import SmallTreeTest, load_tool  # noqa: E402

check_map_face = load_tool("check_map_face", "check-map-face.py")


class MapFaceCheckTest(SmallTreeTest):
    def setUp(self):
        super().setUp()
        self.write("mapsdk/engine/CVString.h")
        self.write("mapsdk/engine/GMKTypes.h")
        self.write("mapsdk/display/GMKMapView.h", "mapsdk/engine/GMKTypes.h")
        self.write("mapsdk/display/GMKGeometry.h", "mapsdk/engine/GMKTypes.h")
        self.write("app/jobmap/JobMap.cpp", "mapsdk/display/GMKMapView.h", "missing/Nowhere.h")
        self.write("tools/kavro/MapCommands.cpp", "mapsdk/display/GMKGeometry.h")

    def run_check(self, listing=False):
        out = io.StringIO()
        status = check_map_face.check(self.root, out, listing)
        return status, out.getvalue()

    def test_a_face_that_keeps_to_itself_passes(self):
        status, said = self.run_check(listing=True)
        self.assertEqual(status, 0, said)
        self.assertIn("face mapsdk/display/GMKMapView.h", said)
        self.assertIn("3 map SDK headers reached, 0 outside the face", said)

    def test_an_engine_header_under_a_face_header_fails_with_its_chain(self):
        self.write("mapsdk/display/GMKGeometry.h", "mapsdk/engine/GMKTypes.h", "mapsdk/engine/CVString.h")
        status, said = self.run_check()
        self.assertEqual(status, 1, said)
        self.assertIn("outside the map SDK's face: mapsdk/engine/CVString.h <- mapsdk/display/GMKGeometry.h "
                      "<- tools/kavro/MapCommands.cpp", said)

    def test_an_engine_header_the_application_includes_fails(self):
        self.write("app/home/Delegate.cpp", "mapsdk/engine/CVString.h")
        status, said = self.run_check()
        self.assertEqual(status, 1, said)
        self.assertIn("outside the map SDK's face: mapsdk/engine/CVString.h <- app/home/Delegate.cpp", said)

    def test_a_header_named_like_the_face_but_not_a_header_is_outside(self):
        self.write("mapsdk/display/GMKMapView.inc")
        self.write("app/jobmap/Inline.cpp", "mapsdk/display/GMKMapView.inc")
        status, said = self.run_check()
        self.assertEqual(status, 1, said)
        self.assertIn("mapsdk/display/GMKMapView.inc <- app/jobmap/Inline.cpp", said)


if __name__ == "__main__":
    unittest.main()
