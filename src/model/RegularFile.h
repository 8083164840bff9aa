// Which paths the file readers read: regular files only (after symbolic
// links). A FIFO would block the open until some writer came, a device such
// as /dev/zero never ends and a directory has no text, so each counts as a
// file that cannot be read.
#pragma once
#include <filesystem>
#include <string>

inline bool IsRegularFile(const std::string& fileName) {
    std::error_code ec;
    return !fileName.empty() && std::filesystem::is_regular_file(std::filesystem::path(fileName), ec);
}
