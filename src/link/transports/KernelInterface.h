// The kernel calls the Linux transports make, behind an interface so that
// they can run against a scripted kernel. Every call returns its result as
// a non-negative value, or a negated errno on failure (never -1 with errno).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Which file a path or descriptor is: a device node that was removed and
// made again (or another adapter's node at the same path) differs in inode
// or device number from the one still held open.
struct TNodeIdentity {
    std::uint64_t device = 0;   // file system the node lives on
    std::uint64_t inode = 0;
    std::uint64_t rdev = 0;   // the character device's major and minor number
    bool operator==(const TNodeIdentity&) const = default;
};

class IKernelInterface {
public:
    virtual ~IKernelInterface() = default;
    virtual int Open(const std::string& path, int flags) = 0;           // fd or -errno
    virtual int Close(int fd) = 0;                                      // 0 or -errno
    virtual int Ioctl(int fd, unsigned long request, void* arg) = 0;    // >= 0 or -errno
    virtual int Stat(const std::string& path, TNodeIdentity& id) = 0;   // 0 or -errno
    virtual int Fstat(int fd, TNodeIdentity& id) = 0;                   // 0 or -errno
    // Small text files, directories and links of sysfs.
    virtual int ReadText(const std::string& path, std::string& text) = 0;   // 0 or -errno
    virtual int ListDirectory(const std::string& path, std::vector<std::string>& names) = 0;
    virtual int ReadLink(const std::string& path, std::string& target) = 0;
};

// The real system calls.
std::shared_ptr<IKernelInterface> SystemKernel();

// The chip's reset line. Pulse drives it low for about a millisecond and
// back high; it returns 0 or -errno.
class IResetLine {
public:
    virtual ~IResetLine() = default;
    virtual int Pulse() = 0;
    virtual std::string Describe() const = 0;
};
