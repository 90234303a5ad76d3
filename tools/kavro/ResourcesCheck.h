#pragma once
#include <string>

namespace kavro::runner {

// The resources folder the application reads its texts, skins and pictures from, or why it cannot
// be one, in one line: the folder is not there, is not a folder or is empty, or one of its files
// does not parse ("a resources file does not parse: ROOT/zh-Hans.lproj/Localizable.strings:4:
// expected ';'"), said by its path and the place where it breaks (line, line:column, or byte). A
// file that does not parse would otherwise come up as blank texts or unstyled screens with nothing
// said. "" when the folder serves.
//
// Read: every string table (.strings), XML file (the skins), PNG picture (its chunks and their
// check sums: a truncated or damaged picture, without decoding it) and Config/client.sign (UTF-8
// text), in the order of their paths; the first that fails is said.
std::string resourcesProblem();

}  // namespace kavro::runner
