/*
 * Works out the per-user directory from two environment values and stocks it with the installed
 * files it lacks. UserAppDirectory only builds a path, while FillUserDirectory works on the disk
 * and treats a directory it cannot make as the one failure it returns false for.
 */
#include "app/UserDirectory.h"

#include <system_error>

namespace fs = std::filesystem;

fs::path UserAppDirectory(const char* xdgDataHome, const char* home) {
    if (xdgDataHome && *xdgDataHome && fs::path(xdgDataHome).is_absolute()) return fs::path(xdgDataHome) / "tessavo";
    if (home && *home && fs::path(home).is_absolute()) return fs::path(home) / ".local" / "share" / "tessavo";
    return {};
}

bool FillUserDirectory(const fs::path& dir, const fs::path& dataDir, std::vector<std::string>& warnings,
                       std::string& error) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir)) {
        error = "cannot create " + dir.string() + (ec ? ": " + ec.message() : std::string());
        return false;
    }
    fs::directory_iterator entries(dataDir, ec);
    if (ec) {
        warnings.push_back("no installed data in " + dataDir.string() + ": " + ec.message());
        return true;
    }
    for (const fs::directory_entry& entry : entries) {
        if (!entry.is_regular_file(ec)) continue;
        const fs::path target = dir / entry.path().filename();
        // A dangling link or any other entry of that name is the user's too.
        if (fs::symlink_status(target, ec).type() != fs::file_type::not_found) continue;
        // With skip_existing, copy_file returns false without an error when the target has
        // appeared since the check above, so only a false with ec set is worth a warning.
        if (!fs::copy_file(entry.path(), target, fs::copy_options::skip_existing, ec) && ec)
            warnings.push_back("cannot copy " + entry.path().string() + ": " + ec.message());
    }
    return true;
}
