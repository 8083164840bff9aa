// The per-user application directory of an installed Tessavo (--user-dir):
// $XDG_DATA_HOME/tessavo, filled from the installed data files, so that the
// user's saved files and DataLog.txt never land among the installed ones.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

// $XDG_DATA_HOME/tessavo, or $HOME/.local/share/tessavo when XDG_DATA_HOME
// is unset, empty or relative (such a value is to be ignored). Empty when
// neither gives an absolute directory.
std::filesystem::path UserAppDirectory(const char* xdgDataHome, const char* home);

// Creates dir (and its parents) and copies into it, with their permissions,
// the regular files of dataDir that it lacks; files the user already has are
// never replaced. Returns false when dir cannot be made; a file that cannot be
// copied, or a missing dataDir, only adds a line to warnings.
bool FillUserDirectory(const std::filesystem::path& dir, const std::filesystem::path& dataDir,
                       std::vector<std::string>& warnings, std::string& error);
