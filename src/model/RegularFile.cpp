/*
 * Reads a whole file into a string, but only if it is a regular file within a size limit. The
 * ReadRegularFile overloads all go through ReadLimited and differ in whether they take a limit or
 * hand back the errno value. On failure the text is empty and error says why.
 */
#include "model/RegularFile.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool ReadLimited(const std::string& path, std::string& text, std::string& error, int& errorNumber,
                 std::size_t maxBytes) {
    text.clear();
    error.clear();
    errorNumber = 0;
    // O_NONBLOCK: opening a FIFO must not wait for a writer to appear.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        errorNumber = errno;
        error = std::strerror(errorNumber);
        return false;
    }
    // The open descriptor is examined, not the path, so the file checked is the one that is read.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        errorNumber = errno;
        error = std::strerror(errorNumber);
    } else if (S_ISDIR(st.st_mode)) {
        // Opening a directory read-only succeeds, so it has to be caught here.
        errorNumber = EISDIR;
        error = std::strerror(EISDIR);
    } else if (!S_ISREG(st.st_mode)) {
        errorNumber = EINVAL;
        error = "not a regular file";
    } else if (static_cast<std::uintmax_t>(st.st_size) > maxBytes) {
        // A file of exactly maxBytes passes: with a limit of 10, 10 bytes are read and 11 are
        // refused.
        errorNumber = EFBIG;
        error = "larger than " + std::to_string(maxBytes) + " bytes";
    } else {
        char chunk[8192];
        for (;;) {
            // A read may return fewer bytes than asked for, so the loop runs until it gives 0; one
            // interrupted by a signal (EINTR) is tried again.
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n > 0) {
                text.append(chunk, static_cast<std::size_t>(n));
                // A file that grows while it is read.
                if (text.size() > maxBytes) {
                    errorNumber = EFBIG;
                    error = "larger than " + std::to_string(maxBytes) + " bytes";
                    break;
                }
            } else if (n == 0) {
                break;
            } else if (errno != EINTR) {
                errorNumber = errno;
                error = std::strerror(errorNumber);
                break;
            }
        }
    }
    ::close(fd);
    // A non-empty error is what marks failure, so each failing branch must set it. Bytes read
    // before the failure are dropped.
    if (!error.empty()) text.clear();
    return error.empty();
}

}   // namespace

bool ReadRegularFile(const std::string& path, std::string& text, std::string& error) {
    int errorNumber = 0;
    // SIZE_MAX stands for no limit.
    return ReadLimited(path, text, error, errorNumber, SIZE_MAX);
}

bool ReadRegularFile(const std::string& path, std::string& text, std::string& error, int& errorNumber) {
    return ReadLimited(path, text, error, errorNumber, SIZE_MAX);
}

// The limit should be passed as std::size_t: a plain int variable would pick the overload that
// takes errorNumber by reference.
bool ReadRegularFile(const std::string& path, std::string& text, std::string& error, std::size_t maxBytes) {
    int errorNumber = 0;
    return ReadLimited(path, text, error, errorNumber, maxBytes);
}

std::string BinaryFileReason(std::string_view text) {
    // An empty result means that no NUL was found, which is also the answer for empty text.
    return text.find('\0') == std::string_view::npos ? std::string() : "it holds NUL bytes, as binary files do";
}
