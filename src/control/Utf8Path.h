#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace vondrel {

// File paths that the operator chose, or that are built from device names, are UTF-8 texts
// inside the program. These turn them into filesystem paths and open files by them without
// passing through the system's narrow code page, so that on Windows the wide-character file
// functions see the names as the operator typed them. The implementation is chosen at build
// time (platform/Utf8Path_*.cpp).

// The path a UTF-8 text names. POSIX takes the bytes as they are; on Windows a byte that starts
// no well-formed UTF-8 character stands for U+FFFD.
std::filesystem::path pathFromUtf8(std::string_view text);

// The UTF-8 text of a path (the inverse of pathFromUtf8 for well-formed texts).
std::string pathToUtf8(const std::filesystem::path& path);

// std::fopen for a path: the wide-character open on Windows. Null when the file cannot be
// opened; the caller closes it with std::fclose.
std::FILE* openFile(const std::filesystem::path& path, const char* mode);

// Creates an empty file at `path` only when nothing exists there yet, in one step, so that two
// writers racing for one name never both get it. False when the name is taken or the file
// cannot be made.
bool createNewFile(const std::filesystem::path& path);

}  // namespace vondrel
