/*
 * Reads the chip's saved registers back one per ReadNext call, in turn, and keeps each result
 * beside the image's bytes at that moment. Differences works from those stored pairs without
 * touching the bus, and NextDelay spaces the reads by their measured cost. TakeChip and
 * WriteImageBack settle differences in opposite directions, then forget all readings, so a row
 * counts again only after a fresh read.
 */
#include "model/ChipWatch.h"

#include <algorithm>
#include <sstream>

#include "model/ConfigDataUnit.h"
#include "model/RegisterBus.h"

TChipWatch::TChipWatch(TConfigDataUnit& i) : image(i), comparison(i) { LoadMap(); }

void TChipWatch::LoadMap() {
    comparison.LoadMap();
    watched.clear();
    next = 0;
    const auto& rows = comparison.Rows();
    for (std::size_t r = 0; r < rows.size(); ++r)
        if (TConfigDataUnit::IsSavedRegister(rows[r].subAddress) && rows[r].byteCount > 0)
            watched.push_back(TWatched{r, false, {}, {}});
}

bool TChipWatch::ReadNext(IRegisterBus& bus, std::uint8_t deviceAddress) {
    if (watched.empty() || !bus.IsBusOk()) return false;
    if (next >= watched.size()) next = 0;
    TWatched& w = watched[next++];
    const TRegisterRow& row = comparison.Rows()[w.row];
    std::vector<std::uint8_t> buffer(row.byteCount, 0);
    const auto start = std::chrono::steady_clock::now();
    bus.ReadRegisterBytes(deviceAddress, row.subAddress, static_cast<std::int32_t>(row.byteCount), buffer.data());
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // A moving average: one slow read (the machine busy) does not slow the check for long.
    averageReadMs = reads == 0 ? ms : averageReadMs * 0.875 + ms * 0.125;
    ++reads;
    // Taken before the reading is replaced: the result tells whether this row's differing state
    // flipped, not whether it differs now. A failed read drops the row, which is a change only if
    // it differed.
    const bool wasDifferent = w.known && w.chip != w.imageThen;
    // The link reports a failed read only through the bus state.
    if (!bus.IsBusOk()) {
        w.known = false;
        return wasDifferent;
    }
    w.known = true;
    w.chip = std::move(buffer);
    w.imageThen = comparison.ImageBytes(w.row);
    return wasDifferent != (w.chip != w.imageThen);
}

std::vector<std::size_t> TChipWatch::Differences() const {
    const std::vector<std::uint8_t> unsent = image.UnsentRegisters();
    std::vector<std::size_t> rows;
    for (const TWatched& w : watched) {
        if (!w.known || w.chip == w.imageThen) continue;
        const std::uint8_t sub = comparison.Rows()[w.row].subAddress;
        if (std::binary_search(unsent.begin(), unsent.end(), sub)) continue;
        // The image changed since this row was read, so the stored pair is out of date until the
        // next read.
        if (comparison.ImageBytes(w.row) != w.imageThen) continue;
        rows.push_back(w.row);
    }
    return rows;
}

void TChipWatch::Forget() {
    for (TWatched& w : watched) w.known = false;
}

std::chrono::milliseconds TChipWatch::NextDelay() const {
    // A 2 ms average with a share of 0.1 would give 20 ms, before the clamp.
    const auto delay = std::chrono::milliseconds(static_cast<std::int64_t>(averageReadMs / busShare));
    return std::clamp(delay, std::chrono::milliseconds(kMinDelay), std::chrono::milliseconds(kMaxDelay));
}

int TChipWatch::TakeChip() {
    int taken = 0;
    // Listed once up front, because SetBytes below changes the image that Differences compares
    // with.
    const std::vector<std::size_t> rows = Differences();
    for (const TWatched& w : watched) {
        if (std::find(rows.begin(), rows.end(), w.row) == rows.end()) continue;
        // As the Register Map's Take Chip: the image learns the chip's bytes
        // first, so the step is undone in the image alone.
        const std::uint8_t sub = comparison.Rows()[w.row].subAddress;
        image.NoteChipBytes(sub, w.chip.data(), w.chip.size());
        image.SetBytes(sub, w.chip.data(), w.chip.size());
        ++taken;
    }
    Forget();
    return taken;
}

void TChipWatch::WriteImageBack() {
    // The whole image is rendered to text before anything is sent.
    std::ostringstream text;
    image.WriteConfigStream(text);
    std::istringstream in(text.str());
    image.SendConfigStream(in);
    image.ReadUnsavedRegisters();
    Forget();
}
