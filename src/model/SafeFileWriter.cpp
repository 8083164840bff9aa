#include "model/SafeFileWriter.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <random>

#include "model/FileExists.h"

namespace fs = std::filesystem;

namespace {

// Replacing a link by a regular file would cut it: write where it points.
fs::path WriteTarget(const std::string& target) {
    std::error_code ec;
    fs::path destination(target);
    if (fs::is_symlink(destination, ec)) {
        fs::path resolved = fs::weakly_canonical(destination, ec);
        if (!ec) destination = resolved;
    }
    return destination;
}

}   // namespace

TSafeFileWriter::~TSafeFileWriter() { Discard(); }

bool TSafeFileWriter::Open(const std::string& target) {
    Discard();
    buffer.str({});
    buffer.clear();
    failure.clear();
    if (target.empty()) {
        failure = std::strerror(ENOENT);
        return false;
    }

    destination = WriteTarget(target);

    thread_local std::mt19937 random{std::random_device{}()};
    for (int attempt = 0; attempt < 16 && file == nullptr; ++attempt) {
        char suffix[16];
        // RemoveStaleTemporaries knows this shape.
        std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(random()));
        fs::path candidate = destination;
        candidate += suffix;
        // "x": never take over a file that happens to exist already.
        file = std::fopen(candidate.c_str(), "wbx");
        if (file != nullptr) {
            temporary = candidate;
        } else {
            const int error = errno;
            failure = std::strerror(error);
            // Only a name that happens to be taken is worth another try.
            if (error != EEXIST) break;
        }
    }
    if (file != nullptr) failure.clear();
    return file != nullptr;
}

bool TSafeFileWriter::Commit() {
    if (file == nullptr) {
        if (failure.empty()) failure = std::strerror(EBADF);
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
    ok = step(std::fclose(file) == 0) && ok;
    file = nullptr;
    if (!ok) failure = std::strerror(error);

    std::error_code ec;
    if (ok) {
        // Keep the replaced file's permissions.
        const fs::file_status old = fs::status(destination, ec);
        if (!ec && fs::is_regular_file(old)) fs::permissions(temporary, old.permissions(), ec);
        ec.clear();
        fs::rename(temporary, destination, ec);
        ok = !ec;
        if (ec) failure = std::strerror(ec.value());
    }
    if (!ok) fs::remove(temporary, ec);
    temporary.clear();
    return ok;
}

int TSafeFileWriter::Descriptor() const { return file != nullptr ? ::fileno(file) : -1; }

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
    const fs::path destination = WriteTarget(target);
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
    return file.Failure();
}

std::string SaveOutcomeText(const std::string& fileName, const std::string& failure) {
    return failure.empty() ? "Saved " + fileName : WriteFailureText(fileName, failure);
}
