#include "model/SafeFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <random>

#include "model/FileExists.h"

namespace fs = std::filesystem;

namespace {

// A link another user planted in a world-writable sticky folder (/tmp, a
// shared folder) is not followed, the rule of the kernel's
// protected_symlinks: only the link's owner, or the folder's, may be led
// through it.
bool IsForeignLinkInStickyFolder(const fs::path& link, const struct stat& linkStat) {
    const fs::path folder = link.has_parent_path() ? link.parent_path() : fs::path(".");
    struct stat folderStat {};
    if (::stat(folder.c_str(), &folderStat) != 0) return false;
    const bool shared = (folderStat.st_mode & S_ISVTX) != 0 && (folderStat.st_mode & S_IWOTH) != 0;
    return shared && linkStat.st_uid != ::geteuid() && linkStat.st_uid != folderStat.st_uid;
}

// The file a write of target replaces: target itself, or where the link
// target is points (replacing a link by a regular file would cut it). 0, or
// the errno that refuses the write.
int WriteTarget(const std::string& target, TFileOrigin origin, fs::path& destination) {
    destination = fs::path(target);
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
    if (S_ISLNK(st.st_mode)) {
        if (origin == TFileOrigin::Own) return ELOOP;
        if (IsForeignLinkInStickyFolder(destination, st)) return EACCES;
        std::error_code ec;
        fs::path resolved = fs::weakly_canonical(destination, ec);
        if (!ec) destination = resolved;
        if (::stat(destination.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
    }
    // A file the user may not write is not replaced behind his back, even
    // though the folder would let the rename through; root, whom every mode
    // lets write, is held back by a file that has no write bit at all.
    if (::faccessat(AT_FDCWD, destination.c_str(), W_OK, AT_EACCESS) != 0) return errno;
    if (::geteuid() == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return EACCES;
    return 0;
}

// The folder's entry of a rename reaches the disk only with the folder.
void SyncFolderOf(const fs::path& file) {
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

// The hard-link notice of the last SaveWithPrompt, for SaveOutcomeText.
struct TLastNotice {
    std::string fileName, notice;
};
thread_local TLastNotice lastNotice;

}   // namespace

TSafeFileWriter::~TSafeFileWriter() { Discard(); }

bool TSafeFileWriter::Open(const std::string& target, TFileOrigin origin) {
    Discard();
    buffer.str({});
    buffer.clear();
    failure.clear();
    failureNumber = 0;
    notice.clear();
    if (target.empty()) {
        failureNumber = ENOENT;
        failure = std::strerror(ENOENT);
        return false;
    }

    if (const int refused = WriteTarget(target, origin, destination); refused != 0) {
        failureNumber = refused;
        failure = std::strerror(refused);
        return false;
    }

    thread_local std::mt19937 random{std::random_device{}()};
    for (int attempt = 0; attempt < 16 && file == nullptr; ++attempt) {
        char suffix[16];
        // RemoveStaleTemporaries knows this shape.
        std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(random()));
        fs::path candidate = destination;
        candidate += suffix;
        // O_EXCL: never take over a file, or follow a link, that happens to
        // be there already.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) file = ::fdopen(fd, "wb");
        if (file != nullptr) {
            temporary = candidate;
        } else {
            if (fd >= 0) {
                ::close(fd);
                ::unlink(candidate.c_str());
            }
            const int error = errno;
            failureNumber = error;
            failure = std::strerror(error);
            // Only a name that happens to be taken is worth another try.
            if (error != EEXIST) break;
        }
    }
    if (file != nullptr) {
        failure.clear();
        failureNumber = 0;
    }
    return file != nullptr;
}

bool TSafeFileWriter::Commit() {
    if (file == nullptr) {
        if (failure.empty()) {
            failureNumber = EBADF;
            failure = std::strerror(EBADF);
        }
        return false;
    }
    const std::string text = buffer.str();
    // The first failing step's errno is the reason (a full disk may show
    // only at the flush or the close).
    int error = 0;
    auto step = [&](bool done) {
        if (!done && error == 0) error = errno != 0 ? errno : EIO;
        return done;
    };
    errno = 0;
    bool ok = step(std::fwrite(text.data(), 1, text.size(), file) == text.size());
    ok = step(std::fflush(file) == 0) && ok;
    ok = step(std::ferror(file) == 0) && ok;
    // On the disk before it takes the old file's name: a power cut after the
    // rename must not leave an empty file there.
    // A file system that cannot sync (some network and FUSE ones) says so
    // with EINVAL or ENOTSUP: that is no failed save.
    const auto synced = [](int result) {
        return result == 0 || errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP || errno == ENOSYS;
    };
    ok = ok && step(synced(::fsync(::fileno(file))));
    struct stat old {};
    const bool replacing = ::stat(destination.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    if (ok && replacing) {
        // The replaced file's owner and group where the process may give
        // them (root saving a user's file), then its mode: a chown clears
        // the set-id bits.
        const int fd = ::fileno(file);
        struct stat mine {};
        if (::fstat(fd, &mine) == 0 && (mine.st_uid != old.st_uid || mine.st_gid != old.st_gid))
            (void)::fchown(fd, old.st_uid, old.st_gid);
        (void)::fchmod(fd, old.st_mode & 07777);
    }
    ok = step(std::fclose(file) == 0) && ok;
    file = nullptr;
    if (!ok) {
        failureNumber = error;
        failure = std::strerror(error);
    }

    std::error_code ec;
    if (ok) {
        fs::rename(temporary, destination, ec);
        ok = !ec;
        if (ec) {
            failureNumber = ec.value();
            failure = std::strerror(ec.value());
        }
    }
    if (!ok) fs::remove(temporary, ec);
    temporary.clear();
    if (ok) {
        SyncFolderOf(destination);
        if (replacing && old.st_nlink > 1) {
            const auto others = static_cast<unsigned long>(old.st_nlink - 1);
            notice = (others == 1 ? std::string("the other hard link of ")
                                  : "the " + std::to_string(others) + " other hard links of ") +
                     destination.string() + (others == 1 ? " keeps" : " keep") + " its old content";
        }
    }
    return ok;
}

int TSafeFileWriter::Descriptor() const { return file != nullptr ? ::fileno(file) : -1; }

// Does nothing after Commit, which leaves both file and temporary empty.
void TSafeFileWriter::Discard() {
    if (file != nullptr) {
        std::fclose(file);
        file = nullptr;
    }
    if (!temporary.empty()) {
        std::error_code ec;
        fs::remove(temporary, ec);
        temporary.clear();
    }
}

void RemoveStaleTemporaries(const std::string& target, std::chrono::seconds olderThan) {
    if (target.empty()) return;
    fs::path destination;
    if (WriteTarget(target, TFileOrigin::Chosen, destination) != 0) destination = fs::path(target);
    const std::string prefix = destination.filename().string() + ".";   // then 8 hex digits, ".tmp"
    std::error_code ec;
    const fs::path folder = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
    const auto now = fs::file_time_type::clock::now();
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() != prefix.size() + 12 || !name.starts_with(prefix) || !name.ends_with(".tmp")) continue;
        const std::string digits = name.substr(prefix.size(), 8);
        const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
        if (!std::all_of(digits.begin(), digits.end(), hex)) continue;
        std::error_code fileError;
        if (it->symlink_status(fileError).type() != fs::file_type::regular) continue;
        const auto written = it->last_write_time(fileError);
        if (fileError || now - written < olderThan) continue;
        fs::remove(it->path(), fileError);
    }
}

std::string WriteFailureText(const std::string& fileName, const std::string& reason) {
    return "ERROR: Writing File '" + fileName + "': " + reason;
}

bool OpenForWriteConfirmed(IFileExistsPrompt* prompt, const std::string& fileName, TSafeFileWriter& out) {
    bool answer = true;
    std::error_code ec;
    if (prompt != nullptr && !fileName.empty() && fs::exists(fs::path(fileName), ec)) {
        answer = prompt->AskReplace(fileName);
    }
    // On a refusal out is not touched, so whatever it had open stays open.
    if (answer) out.Open(fileName);
    return answer;
}

bool OpenForWrite(const std::string& fileName, TSafeFileWriter& out) {
    out.Open(fileName);
    return true;
}

std::string SaveWithPrompt(IFileExistsPrompt* prompt, const std::string& fileName,
                           const std::function<void(std::ostream&)>& write, bool* declined) {
    TSafeFileWriter file;
    const bool answer = OpenForWriteConfirmed(prompt, fileName, file);
    if (declined != nullptr) *declined = !answer;
    if (!answer) return {};
    if (!file.IsOpen()) return file.Failure();
    write(file.Stream());
    file.Commit();
    lastNotice = {fileName, file.Notice()};
    return file.Failure();
}

std::string SaveOutcomeText(const std::string& fileName, const std::string& failure) {
    if (!failure.empty()) return WriteFailureText(fileName, failure);
    const bool split = lastNotice.fileName == fileName && !lastNotice.notice.empty();
    std::string text = "Saved " + fileName + (split ? " (" + lastNotice.notice + ")" : std::string());
    lastNotice = {};
    return text;
}
