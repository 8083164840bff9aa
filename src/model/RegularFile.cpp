#include "model/RegularFile.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool ReadRegularFile(const std::string& path, std::string& text, std::string& error) {
    return ReadRegularFile(path, text, error, SIZE_MAX);
}

bool ReadRegularFile(const std::string& path, std::string& text, std::string& error, std::size_t maxBytes) {
    text.clear();
    error.clear();
    // O_NONBLOCK: opening a FIFO must not wait for a writer to appear.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = std::strerror(errno);
    } else if (S_ISDIR(st.st_mode)) {
        error = std::strerror(EISDIR);
    } else if (!S_ISREG(st.st_mode)) {
        error = "not a regular file";
    } else if (static_cast<std::uintmax_t>(st.st_size) > maxBytes) {
        error = "larger than " + std::to_string(maxBytes) + " bytes";
    } else {
        char chunk[8192];
        for (;;) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n > 0) {
                text.append(chunk, static_cast<std::size_t>(n));
                // A file that grows while it is read.
                if (text.size() > maxBytes) {
                    error = "larger than " + std::to_string(maxBytes) + " bytes";
                    break;
                }
            } else if (n == 0) {
                break;
            } else if (errno != EINTR) {
                error = std::strerror(errno);
                break;
            }
        }
    }
    ::close(fd);
    if (!error.empty()) text.clear();
    return error.empty();
}
