// The kernel calls the Linux transports make, behind an interface so that
// they can run against a scripted kernel. Every call returns its result as
// a non-negative value, or a negated errno on failure (never -1 with errno).
#pragma once
#include <memory>
#include <string>

class IKernelInterface {
public:
    virtual ~IKernelInterface() = default;
    virtual int Open(const std::string& path, int flags) = 0;   // fd or -errno
    virtual int Close(int fd) = 0;                                // 0 or -errno
    virtual int Ioctl(int fd, unsigned long request, void* arg) = 0;  // >= 0 or -errno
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
