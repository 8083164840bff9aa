// The machine's i2c-dev adapters as libudev shows them. A library of its
// own: the statically linked programs of the test machines and the
// benchmarks use the link without libudev, which Debian ships only shared.
#pragma once
#include <memory>

#include "link/transports/AdapterDirectory.h"

// Read afresh at every call: from each i2c-dev node up its device chain to
// the driver and, on USB, the USB device with its port path and serial.
std::shared_ptr<IAdapterDirectory> UdevAdapterDirectory();
