// Which paths the file readers read: regular files only (after symbolic
// links). A FIFO would block the open until some writer came, a device such
// as /dev/zero never ends and a directory has no text, so each counts as a
// file that cannot be read.
#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

inline bool IsRegularFile(const std::string& fileName) {
    std::error_code ec;
    return !fileName.empty() && std::filesystem::is_regular_file(std::filesystem::path(fileName), ec);
}

// Reads a whole file that a user named. A FIFO is opened without waiting for
// a writer and refused with the other files that are not regular. False with
// the system's reason in error ("No such file or directory", "Is a
// directory", "not a regular file", ...) when it cannot be read whole.
bool ReadRegularFile(const std::string& path, std::string& text, std::string& error);
// The same, with the errno that stands for the reason in errorNumber (EISDIR
// for a directory, EINVAL for another file that is not regular).
bool ReadRegularFile(const std::string& path, std::string& text, std::string& error, int& errorNumber);
// The same for a file that may hold at most maxBytes: a longer one is refused
// with "larger than N bytes" before its text is read.
bool ReadRegularFile(const std::string& path, std::string& text, std::string& error, std::size_t maxBytes);
// Why text read from a file is refused as text: "it holds NUL bytes, as
// binary files do"; empty when it holds none. The window's readers take any
// bytes; tessavo-cli and the Python package refuse a binary file before its
// bytes reach the chip as register values.
std::string BinaryFileReason(std::string_view text);
