#include "model/RegularFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool ReadRegularFile(const std::string& path, std::string& text, std::string& error) {
    int errorNumber = 0;
    return ReadRegularFile(path, text, error, errorNumber);
}

bool ReadRegularFile(const std::string& path, std::string& text, std::string& error, int& errorNumber) {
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
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        errorNumber = errno;
        error = std::strerror(errorNumber);
    } else if (S_ISDIR(st.st_mode)) {
        errorNumber = EISDIR;
        error = std::strerror(EISDIR);
    } else if (!S_ISREG(st.st_mode)) {
        errorNumber = EINVAL;
        error = "not a regular file";
    } else {
        char chunk[8192];
        for (;;) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n > 0) {
                text.append(chunk, static_cast<std::size_t>(n));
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
    if (!error.empty()) text.clear();
    return error.empty();
}
