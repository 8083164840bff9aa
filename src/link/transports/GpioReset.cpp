/*
 * Pulses a reset line through libgpiod: open the chip, request the line as a low output, wait,
 * drive it high, release and close. Nothing stays open between pulses.
 */
#include "link/transports/GpioReset.h"

#include <gpiod.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace {
constexpr const char* kConsumer = "tessavo-reset";

// The fallback keeps a failure that left no errno from being returned as 0, which means success.
int LastError() { return errno > 0 ? -errno : -EIO; }
}   // namespace

TGpiodResetLine::TGpiodResetLine(std::string chipName, unsigned lineOffset)
    : chipName(std::move(chipName)), lineOffset(lineOffset) {}

int TGpiodResetLine::Pulse() {
    // Keeps LastError from picking up a value left by an earlier call.
    errno = 0;
    gpiod_chip* chip = gpiod_chip_open_by_name(chipName.c_str());
    if (!chip) return LastError();
    int result = 0;
    gpiod_line* line = gpiod_chip_get_line(chip, lineOffset);
    if (!line) {
        result = LastError();
    } else if (gpiod_line_request_output(line, kConsumer, 0) < 0) {
        result = LastError();
    } else {
        // The line went low when requested; the chip needs it held there
        // for well over its minimum reset width.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (gpiod_line_set_value(line, 1) < 0) result = LastError();
        gpiod_line_release(line);
    }
    // Reached on every path once the chip is open; result was taken before, as closing may change
    // errno.
    gpiod_chip_close(chip);
    return result;
}

std::string TGpiodResetLine::Describe() const { return chipName + ":" + std::to_string(lineOffset); }
