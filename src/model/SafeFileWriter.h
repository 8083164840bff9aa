// Writing a file so that a failed save never leaves the user with a
// half-written or empty file: the text goes to a temporary file beside the
// target, which replaces the target only once everything was written and
// flushed. On any failure the temporary is removed and the target is left
// as it was. The new file reaches the disk before the rename and the rename
// before Commit returns, so a power cut leaves the old file or the new one.
#pragma once
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>

class IFileExistsPrompt;

// Where the name of a file to write came from. A name the user chose (a file
// dialog, the command line) may be a symbolic link, followed to the file it
// names, except another user's link in a world-writable sticky folder (/tmp),
// as the kernel's protected_symlinks refuses it. A name Tessavo makes itself
// (REINIT's temporary file, a lock, a log) is never followed: a link there
// was planted, and the write is refused.
enum class TFileOrigin { Chosen, Own };

class TSafeFileWriter {
public:
    TSafeFileWriter() = default;
    ~TSafeFileWriter();
    TSafeFileWriter(const TSafeFileWriter&) = delete;
    TSafeFileWriter& operator=(const TSafeFileWriter&) = delete;

    // Creates the temporary file beside target (beside the file a symbolic
    // link points to, see TFileOrigin). False when it cannot be created, and
    // when target exists but the user may not write it (no write permission,
    // or no write bit at all for root, as an editor refuses): "Permission
    // denied", the file untouched.
    bool Open(const std::string& target, TFileOrigin origin = TFileOrigin::Chosen);
    bool IsOpen() const { return file != nullptr; }
    // Where the content goes; written to disk by Commit.
    std::ostream& Stream() { return buffer; }
    // The temporary's descriptor, for a writer that streams a large file
    // straight to it instead of through Stream(); Commit then flushes,
    // closes and renames as before. -1 when not open.
    int Descriptor() const;
    // Writes, flushes, syncs and closes the temporary, gives it the replaced
    // file's mode (and owner and group, where the process may: root), renames
    // it over the target and syncs the folder. False (and the target
    // untouched) when any step before the rename fails.
    bool Commit();
    // Drops the temporary; the target is untouched.
    void Discard();
    // The system's reason the last Open or Commit failed ("Not a directory",
    // "No space left on device"); empty after a success.
    const std::string& Failure() const { return failure; }
    // The errno behind Failure(); 0 after a success.
    int FailureNumber() const { return failureNumber; }
    // After a Commit that replaced a file with other hard links, which keep
    // the old content: "the N other hard links of FILE keep its old
    // content"; else empty.
    const std::string& Notice() const { return notice; }

private:
    std::filesystem::path destination;
    std::filesystem::path temporary;
    std::FILE* file = nullptr;
    std::ostringstream buffer;
    std::string failure;
    int failureNumber = 0;
    std::string notice;
};

// Removes the temporary files a writer of target left behind when it was
// killed before its rename (target.XXXXXXXX.tmp, beside the file a symbolic
// link points to), those not written to for at least olderThan; a younger
// one may belong to a save still under way. Only for a caller that knows no
// one else writes target.
void RemoveStaleTemporaries(const std::string& target, std::chrono::seconds olderThan);

// The comment line's words for a file that could not be written.
std::string WriteFailureText(const std::string& fileName, const std::string& reason);

// Asks prompt before replacing an existing file (no prompt: replace) and, on
// yes, opens out on fileName. Returns the answer; whether the file could be
// opened shows in out.IsOpen().
bool OpenForWriteConfirmed(IFileExistsPrompt* prompt, const std::string& fileName, TSafeFileWriter& out);
// The same without asking; always true.
bool OpenForWrite(const std::string& fileName, TSafeFileWriter& out);

// The one save of every window: asks prompt before replacing an existing
// file (no prompt: replace), then writes what write puts in the stream
// through the safe writer. Returns the system's reason when it failed;
// empty when it was saved or the user declined (declined then says which).
std::string SaveWithPrompt(IFileExistsPrompt* prompt, const std::string& fileName,
                           const std::function<void(std::ostream&)>& write, bool* declined = nullptr);
// What a window shows after a save: "Saved FILE", or WriteFailureText. A
// save of fileName through SaveWithPrompt that split it from its hard links
// adds the writer's Notice: "Saved FILE (the 2 other hard links ...)".
std::string SaveOutcomeText(const std::string& fileName, const std::string& failure);
