// What the safe writer keeps of the file it replaces (mode, owner, the
// right to write it, hard links) and which symbolic links it follows.
#include "model/SafeFileWriter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "model/ModelTestSupport.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 65534;   // nobody

struct stat StatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

std::string Save(const std::string& target, const std::string& text, TFileOrigin origin = TFileOrigin::Chosen,
                 std::string* notice = nullptr) {
    TSafeFileWriter writer;
    if (!writer.Open(target, origin)) return writer.Failure();
    writer.Stream() << text;
    writer.Commit();
    if (notice) *notice = writer.Notice();
    return writer.Failure();
}

TEST(SafeFileWriter, RefusesAFileTheUserMayNotWrite) {
    TempDir dir;
    const std::string file = dir.File("read-only.cfg");
    WriteText(file, "keep\r\n");
    ::chmod(file.c_str(), 0444);
    EXPECT_EQ(Save(file, "new"), "Permission denied");
    EXPECT_EQ(ReadText(file), "keep\r\n");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"read-only.cfg"});
    // Through a link the user chose, the same.
    fs::create_symlink(file, dir.path / "link.cfg");
    EXPECT_EQ(Save(dir.File("link.cfg"), "new"), "Permission denied");
    EXPECT_EQ(ReadText(file), "keep\r\n");
}

TEST(SafeFileWriter, KeepsModeOwnerAndGroupAndSaysWhenHardLinksSplit) {
    TempDir dir;
    const std::string file = dir.File("user.cfg");
    WriteText(file, "old\r\n");
    ::chmod(file.c_str(), 0640);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(file.c_str(), kOtherUser, kOtherUser), 0);
    }
    const struct stat before = StatOf(file);

    std::string notice;
    EXPECT_EQ(Save(file, "new\r\n", TFileOrigin::Chosen, &notice), "");
    const struct stat after = StatOf(file);
    EXPECT_EQ(ReadText(file), "new\r\n");
    EXPECT_NE(after.st_ino, before.st_ino) << "replaced, not written in place";
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, before.st_uid) << "root saving a user's file leaves it the user's";
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(notice, "");

    // Two more names for the same file: they keep the old text, and the
    // writer says so (and SaveOutcomeText after SaveWithPrompt).
    ASSERT_EQ(::link(file.c_str(), dir.File("second.cfg").c_str()), 0);
    ASSERT_EQ(::link(file.c_str(), dir.File("third.cfg").c_str()), 0);
    EXPECT_EQ(Save(file, "newer\r\n", TFileOrigin::Chosen, &notice), "");
    EXPECT_EQ(notice, "the 2 other hard links of " + file + " keep its old content");
    EXPECT_EQ(ReadText(dir.File("second.cfg")), "new\r\n");
    ASSERT_EQ(::unlink(dir.File("third.cfg").c_str()), 0);
    ASSERT_EQ(::link(file.c_str(), dir.File("fourth.cfg").c_str()), 0);
    const std::string failure = SaveWithPrompt(nullptr, file, [](std::ostream& out) { out << "x"; });
    EXPECT_EQ(SaveOutcomeText(file, failure),
              "Saved " + file + " (the other hard link of " + file + " keeps its old content)");
    EXPECT_EQ(SaveOutcomeText(file, ""), "Saved " + file) << "said once";
}

// Which links a save goes through: a name Tessavo made itself never; a name
// the user gave, unless it is another user's link in a world-writable
// sticky folder (the kernel's protected_symlinks rule).
TEST(SafeFileWriter, FollowsOnlyTheLinksTheUserChose) {
    TempDir dir;
    const std::string victim = dir.File("victim.cfg");
    WriteText(victim, "victim\r\n");
    const std::string link = dir.File("QXA2740TempFile.cfg");
    fs::create_symlink(victim, link);
    EXPECT_EQ(Save(link, "planted", TFileOrigin::Own), "Too many levels of symbolic links");
    EXPECT_EQ(ReadText(victim), "victim\r\n");
    EXPECT_TRUE(fs::is_symlink(link));
    // A dangling link is refused the same way, and nothing is made where it points.
    const std::string dangling = dir.File("DataLog.cfg");
    fs::create_symlink(dir.path / "made-by-link.cfg", dangling);
    EXPECT_EQ(Save(dangling, "planted", TFileOrigin::Own), "Too many levels of symbolic links");
    EXPECT_FALSE(fs::exists(dir.path / "made-by-link.cfg"));

    EXPECT_EQ(Save(link, "chosen\r\n", TFileOrigin::Chosen), "");
    EXPECT_EQ(ReadText(victim), "chosen\r\n");

    if (::geteuid() != 0) GTEST_SKIP() << "planting another user's link takes root";
    const fs::path shared = dir.path / "shared";
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    const std::string foreign = (shared / "board.cfg").string();
    fs::create_symlink(victim, foreign);
    ASSERT_EQ(::lchown(foreign.c_str(), kOtherUser, kOtherUser), 0);
    EXPECT_EQ(Save(foreign, "planted"), "Permission denied");
    EXPECT_EQ(ReadText(victim), "chosen\r\n");
    // The folder's owner's links are followed, as the kernel does.
    ASSERT_EQ(::chown(shared.c_str(), kOtherUser, kOtherUser), 0);
    EXPECT_EQ(Save(foreign, "owner's\r\n"), "");
    EXPECT_EQ(ReadText(victim), "owner's\r\n");
}

}   // namespace
