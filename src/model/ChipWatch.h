// The background check of the register image against the chip: one
// register read at a time, at a pace that leaves the bus almost wholly to
// everything else, so that a chip that forgot its registers (powered off and
// on, a brown-out) is noticed while the window is idle. No Qt: the window
// drives it from a timer.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/RegisterComparison.h"

class IRegisterBus;
class TConfigDataUnit;

class TChipWatch {
public:
    // The share of the bus the check may take, and the bounds of the pause
    // between two of its reads: at 3 ms a read the whole map is read in
    // about 9 s; a fast bus is not read more often than every kMinDelay.
    static constexpr double kBusShare = 0.04;
    static constexpr std::chrono::milliseconds kMinDelay{10};
    static constexpr std::chrono::milliseconds kMaxDelay{2000};

    explicit TChipWatch(TConfigDataUnit& image);

    // The rows follow the image's map as it is now (after a map load).
    void LoadMap();
    // Reads the next register the writers save (the others are the chip's
    // own status, which the image need not hold), in map order and round
    // again. A failed read (the bus in error) leaves the register unknown.
    // True when the count of differences may have changed.
    bool ReadNext(IRegisterBus& bus, std::uint8_t deviceAddress);
    // Registers whose last read differed from the image's bytes as they stood
    // then, where the image still holds those bytes (a register changed
    // since is unknown until read again) and which are not waiting to be sent
    // (the status strip counts those already). Map order.
    std::vector<std::size_t> Differences() const;
    std::size_t DifferenceCount() const { return Differences().size(); }
    // Every register unknown again: the chip was just written from the
    // image or the image read from the chip (RESET, REINIT, a restore).
    void Forget();
    // Reads made, and the registers one pass reads.
    std::uint64_t Reads() const { return reads; }
    std::size_t WatchedCount() const { return watched.size(); }
    // How long to wait before the next read: the last reads' average time
    // divided by the bus share, within the bounds above.
    std::chrono::milliseconds NextDelay() const;
    // Another share (0 < share <= 1): tests that cannot wait a slow pass.
    void SetBusShare(double share) { busShare = share; }

    // Copies the chip's bytes of every difference into the image, no
    // transfer (the caller's handler makes it one undo step). Returns the
    // number of registers taken.
    int TakeChip();
    // Writes the image back into the chip as REINIT restores it (every
    // register the writers save, then the others read back), no reset pulse.
    void WriteImageBack();

private:
    struct TWatched {
        std::size_t row = 0;                   // row of the comparison
        bool known = false;                    // read since the last Forget
        std::vector<std::uint8_t> chip;        // the chip's bytes at that read
        std::vector<std::uint8_t> imageThen;   // the image's bytes at that read
    };

    TConfigDataUnit& image;
    TRegisterComparison comparison;
    std::vector<TWatched> watched;
    std::size_t next = 0;
    std::uint64_t reads = 0;
    double averageReadMs = 0.0;
    double busShare = kBusShare;
};
