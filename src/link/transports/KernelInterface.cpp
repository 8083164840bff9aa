#include "link/transports/KernelInterface.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace {

class TSystemKernel final : public IKernelInterface {
public:
    int Open(const std::string& path, int flags) override {
        const int fd = ::open(path.c_str(), flags);
        return fd < 0 ? -errno : fd;
    }
    int Close(int fd) override { return ::close(fd) < 0 ? -errno : 0; }
    int Ioctl(int fd, unsigned long request, void* arg) override {
        const int r = ::ioctl(fd, request, arg);
        return r < 0 ? -errno : r;
    }
};

}  // namespace

std::shared_ptr<IKernelInterface> SystemKernel() {
    static const auto kernel = std::make_shared<TSystemKernel>();
    return kernel;
}
