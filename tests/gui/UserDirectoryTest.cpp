// The per-user application directory of --user-dir (the staged install test
// runs the whole path; these are the rules behind it).
#include "app/UserDirectory.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

namespace fs = std::filesystem;

TEST(UserDirectory, XdgDataHomeWhenAbsoluteElseUnderHome) {
    struct Row {
        const char* xdg;
        const char* home;
        const char* expected;
    };
    // An empty or relative xdg value counts as unset, so "relative/dir" with home "/home/me" gives
    // "/home/me/.local/share/tessavo". With no absolute home to fall back on either, the result is
    // an empty path.
    const Row rows[] = {
        {"/data/me", "/home/me", "/data/me/tessavo"},
        {nullptr, "/home/me", "/home/me/.local/share/tessavo"},
        {"", "/home/me", "/home/me/.local/share/tessavo"},
        {"relative/dir", "/home/me", "/home/me/.local/share/tessavo"},
        {nullptr, nullptr, ""},
        {nullptr, "home", ""},
    };
    for (const Row& row : rows) {
        // Null stands for an unset variable and must be swapped for text here, since a std::string
        // cannot be built from a null pointer.
        SCOPED_TRACE(std::string(row.xdg ? row.xdg : "(unset)") + " " + (row.home ? row.home : "(unset)"));
        EXPECT_EQ(UserAppDirectory(row.xdg, row.home), fs::path(row.expected));
    }
}

TEST(UserDirectory, FillsWhatIsMissingAndKeepsTheUsersFiles) {
    QTemporaryDir tmp;
    const fs::path root = tmp.path().toStdString();
    const fs::path data = root / "data";
    const fs::path user = root / "a" / "b" / "tessavo";
    fs::create_directories(data / "subdir");
    // Each temporary stream closes at the end of its statement, so the contents are on disk before
    // the fill runs.
    std::ofstream(data / "QXA2740.addr") << "map";
    std::ofstream(data / "ExamDiff.exe") << "#!/bin/sh\n";
    // A file made through ofstream has no execute bit; without adding it here, the permission
    // check on the copy could not pass.
    fs::permissions(data / "ExamDiff.exe", fs::perms::owner_exec, fs::perm_options::add);
    fs::create_directories(user);
    // Same name as the data file but different text, so an overwrite would read back as "map".
    std::ofstream(user / "QXA2740.addr") << "mine";

    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(FillUserDirectory(user, data, warnings, error)) << error;
    EXPECT_TRUE(warnings.empty());
    std::string text;
    std::getline(std::ifstream(user / "QXA2740.addr"), text);
    EXPECT_EQ(text, "mine");
    EXPECT_TRUE(fs::is_regular_file(user / "ExamDiff.exe"));
    EXPECT_NE(fs::status(user / "ExamDiff.exe").permissions() & fs::perms::owner_exec, fs::perms::none);
    // Only the regular files at the top of the data directory are expected in the copy.
    EXPECT_FALSE(fs::exists(user / "subdir"));

    // No installed data: the directory still serves, with a warning.
    warnings.clear();
    EXPECT_TRUE(FillUserDirectory(root / "other", root / "missing", warnings, error));
    EXPECT_EQ(warnings.size(), 1u);
    // A file where the directory should be.
    std::ofstream(root / "blocked") << "x";
    // The parent is a regular file, so the directory cannot be made: this is a failure with an
    // error text, not a warning.
    EXPECT_FALSE(FillUserDirectory(root / "blocked" / "tessavo", data, warnings, error));
    EXPECT_NE(error.find("cannot create"), std::string::npos);
}
