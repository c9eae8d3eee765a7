// Files that are read and replaced whole (profile files, analyzer state files, the notification debug file): a
// reader takes the whole file in one go, and a writer never changes a file in place but writes a temporary file
// beside it, flushes it to disk and renames it over the old one, so a crash, a full disk or a concurrent reader
// sees the old file or the new one, never half of either. Nothing here follows a symbolic link planted at the
// path or blocks on a FIFO planted there.
// Every function may be called from any thread; two writers of one file at once each leave a whole file, the
// last rename winning.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

// Reads the whole of `file` into *content. Returns true; false, *content unchanged, when it cannot be opened or
// read, is not a regular file (a FIFO or a folder is refused without blocking) or holds more than `maxSize` bytes.
bool readWholeFile(const std::filesystem::path& file, std::size_t maxSize, std::string* content);

// Replaces `file` with `content` through a temporary file in the same folder, keeping the old file's permission
// bits (0644 for a new file). Returns true; false, with `file` as it was and no temporary file left, when any step
// (temporary file, write, flush, rename) fails. A symbolic link at `file` is replaced, never followed.
bool replaceFileContent(const std::filesystem::path& file, std::string_view content);
