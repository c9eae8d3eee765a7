// The text form of a registry subtree, written by `tevrana-reg export` and read back by `tevrana-reg import`, so
// that administrators can save, move and edit settings with any text editor. Reading the text back gives every
// key and value exactly as it was, bytes included.
//
//   Tevrana registry export 1
//   key "SOFTWARE\\Tevrana"
//   value "rootDirectory" REG_SZ "/opt/tevrana/Tevrana"
//   value "whiteBackgroundStyle" REG_DWORD 0x00000001
//   value "parameters" REG_MULTI_SZ "INT 5" "FLOAT 0.5"
//   value "id" REG_BINARY hex:0102a0ff
//
// One line per key (its full path, parents before children) and per value (under the key line before it). Texts
// stand in double quotes with C-like escapes (\\ \" \0 \n \r \t \xHH); bytes from 0x80 up (UTF-8) stand as they
// are. A REG_SZ text is stored with a NUL after it and a REG_MULTI_SZ list as its strings each with its NUL and a
// final NUL; data that is not in that shape (a text without its NUL, say) is written as hex: bytes, which every
// type accepts. Blank lines and lines starting with "#" are skipped.
// Pure functions over a Registry; the registry's threading contract applies.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace platform {

// Writes the subtree of `key` (the key itself and everything below it) as text, read in one transaction so that
// it is one consistent state. kFileNotFound for a missing key, or the registry's failure.
Status exportRegistryTree(Registry& registry, const std::string& key, std::string* text);

// Creates the keys and sets the values of an exported text, all in one transaction: on any failure nothing is
// changed. Keys and values already there and not named in the text stay. kInvalidData for text that is not in
// the form (`*line` is then the number of the offending line), or the registry's failure (`*line` the line it
// met).
Status importRegistryText(Registry& registry, const std::string& text, int* line);

// Pieces of the text form that tevrana-reg's arguments take as well.
// A REG_DWORD number, decimal or "0x" hex, up to 0xffffffff. False, `out` untouched, for any other text.
bool parseDwordText(std::string_view text, std::uint32_t* out);
// Bytes as pairs of hex digits of either case ("00ff10Ab"). False for an odd count or any other character.
bool parseHexText(std::string_view text, std::vector<std::uint8_t>* out);

}  // namespace platform
