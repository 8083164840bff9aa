/*
 * Passes each interface call to the matching system call and turns a failure into a negated errno,
 * so callers need not look at errno themselves. The one implementation holds no state, and
 * everyone who asks for it shares a single instance. Output arguments are filled only after the
 * call that opens or reads their source has succeeded.
 */
#include "link/transports/KernelInterface.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

TNodeIdentity IdentityOf(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::uint64_t>(st.st_rdev)};
}

class TSystemKernel final : public IKernelInterface {
public:
    int Open(const std::string& path, int flags) override {
        const int fd = ::open(path.c_str(), flags);
        return fd < 0 ? -errno : fd;
    }
    int Close(int fd) override { return ::close(fd) < 0 ? -errno : 0; }
    // The non-negative result is passed on as it is because it can carry meaning: I2C_RDWR returns
    // the number of messages done.
    int Ioctl(int fd, unsigned long request, void* arg) override {
        const int r = ::ioctl(fd, request, arg);
        return r < 0 ? -errno : r;
    }
    int Stat(const std::string& path, TNodeIdentity& id) override {
        struct stat st {};
        if (::stat(path.c_str(), &st) < 0) return -errno;
        id = IdentityOf(st);
        return 0;
    }
    int Fstat(int fd, TNodeIdentity& id) override {
        struct stat st {};
        if (::fstat(fd, &st) < 0) return -errno;
        id = IdentityOf(st);
        return 0;
    }
    int ReadText(const std::string& path, std::string& text) override {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return -errno;
        // sysfs attributes are at most a page.
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // Saved because close may overwrite it before the read's failure is reported.
        const int err = errno;
        ::close(fd);
        if (n < 0) return -err;
        text.assign(buffer, static_cast<std::size_t>(n));
        return 0;
    }
    int ListDirectory(const std::string& path, std::vector<std::string>& names) override {
        DIR* dir = ::opendir(path.c_str());
        if (!dir) return -errno;
        names.clear();
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
        return 0;
    }
    int ReadLink(const std::string& path, std::string& target) override {
        char buffer[4096];
        const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
        if (n < 0) return -errno;
        // readlink adds no terminating zero, so the length has to come from n.
        target.assign(buffer, static_cast<std::size_t>(n));
        return 0;
    }
};

}   // namespace

std::shared_ptr<IKernelInterface> SystemKernel() {
    // Callers get a shared owner, so the instance stays alive for a transport that closes its node
    // while static objects are being destroyed.
    static const auto kernel = std::make_shared<TSystemKernel>();
    return kernel;
}
