#pragma once
#include <string>

namespace kavro::runner {

// The resources folder the application reads its texts, skins and pictures from, or why it cannot
// serve, in one line: the folder is not there, is not a folder or is empty, or one of the files the
// build shipped in it is missing ("a resources file is missing: ROOT/Images/button_bg.png"), cannot
// be read (a folder, a pipe or a device in its place), does not parse ("a resources file does not
// parse: ROOT/zh-Hans.lproj/Localizable.strings:4: expected ';'", said by the place where it
// breaks: line, line:column, or byte), or is a string table that lacks a key the shipped one has
// (cut short at a line's end, it still parses). Any of these would otherwise come up as blank
// texts, a home without buttons or unstyled screens with nothing said. "" when the folder serves.
//
// Read: each shipped file (tools/kavro/ShippedResources.h), in the order of their paths: string
// tables (.strings) and their keys, XML files (the skins), PNG pictures (their chunks and check
// sums: a truncated or damaged picture, without decoding it) and Config/client.sign (UTF-8 text);
// the first that fails is said.
std::string resourcesProblem();

}  // namespace kavro::runner
