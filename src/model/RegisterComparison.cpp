/*
 * Keeps a table of the map's registers and sets bytes read over the bus against those of the
 * register image. LoadMap builds the rows once, while the image's bytes are fetched anew for each
 * comparison, so a change to the image shows without a reload. After LoadMap, a row's chip bytes
 * and state change only in ReadBack, which the full pass, the sliced pass and the read-backs after
 * writes share. Differences are settled either way: WriteDifferences sends the image to the chip,
 * TakeChip copies the chip's bytes into the image. Row numbers held by callers, cursors included,
 * hold good until LoadMap runs again.
 */
#include "model/RegisterComparison.h"

#include <algorithm>
#include <cctype>

#include "core/Conversions.h"
#include "model/ConfigDataUnit.h"
#include "model/Elementsunit.h"
#include "model/RegisterBus.h"
#include "model/RegisterMeaning.h"

namespace {

std::string Lower(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for a negative char value.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

void WriteCsvField(std::ostream& out, const std::string& text) {
    // Quotes are added just where a comma, a quote or a line end would break the row. A quote
    // inside is doubled: a "b" becomes "a ""b""".
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        out << text;
        return;
    }
    out << '"';
    for (char c : text) out << (c == '"' ? "\"\"" : std::string(1, c));
    out << '"';
}

}   // namespace

TRegisterFilter TRegisterFilter::Parse(const std::string& text, bool onlyDifferences) {
    TRegisterFilter filter;
    filter.onlyDifferences = onlyDifferences;
    filter.subAddresses = ParseSubAddressList(text);
    // nameLower is filled only when the text is no sub-address list, and Shows tests the list
    // first, so one of the two decides.
    if (!filter.subAddresses) filter.nameLower = Lower(text);
    return filter;
}

void TRegisterComparison::LoadMap() {
    rows.clear();
    for (std::int32_t index = 0; index < 256; ++index) {
        const std::int32_t sub = image.GetSubAddress(index);
        // ImageBytes goes by index but SetBytes and SendRegister go by sub-address. Keeping just
        // the index that FindIndex returns makes both reach the same element.
        if (sub < 0 || sub > 0xFF || image.FindIndex(sub) != index) continue;
        TRegisterRow row;
        row.index = index;
        row.subAddress = static_cast<std::uint8_t>(sub);
        row.byteCount = image.GetByteCount(index);
        row.name = image.GetNameAt(index);
        // One mark is taken off, so "!!A" would stay as "!A".
        if (!row.name.empty() && row.name.front() == '!') row.name.erase(0, 1);
        rows.push_back(std::move(row));
    }
}

std::vector<std::uint8_t> TRegisterComparison::ImageBytes(std::size_t row) const {
    const TRegisterRow& r = rows.at(row);
    const std::uint8_t* bytes = image.GetBytesAt(r.index);
    // The length is the one LoadMap noted, so a map with other byte counts needs LoadMap before
    // this is called.
    return {bytes, bytes + r.byteCount};
}

bool TRegisterComparison::Differs(std::size_t row) const {
    const TRegisterRow& r = rows.at(row);
    // A row that was not read, or whose read failed, never counts as differing, so neither
    // WriteDifferences nor TakeChip touches it.
    return r.state == TRegisterRow::Chip::Read && r.chip != ImageBytes(row);
}

int TRegisterComparison::DifferenceCount() const {
    int count = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) count += Differs(i) ? 1 : 0;
    return count;
}

bool TRegisterComparison::Shows(const TRegisterFilter& filter, std::size_t row) const {
    const TRegisterRow& r = rows.at(row);
    if (filter.onlyDifferences && !Differs(row)) return false;
    if (filter.subAddresses) return filter.subAddresses->Contains(r.subAddress);
    // An empty nameLower is found at position 0 of any name, so it lets every row through.
    return Lower(r.name).find(filter.nameLower) != std::string::npos;
}

void TRegisterComparison::ReadBack(std::size_t row, IRegisterBus& bus, std::uint8_t deviceAddress) {
    TRegisterRow& r = rows.at(row);
    // Bytes from an earlier pass are dropped too, so that old values don't pass for the chip's
    // present state.
    if (!bus.IsBusOk()) {
        r.state = TRegisterRow::Chip::NotRead;
        r.chip.clear();
        return;
    }
    // At least one byte is allocated so that data() is a usable pointer even for a register of
    // zero bytes; the resize below brings the length back to byteCount.
    std::vector<std::uint8_t> buffer(std::max<std::uint32_t>(r.byteCount, 1), 0);
    bus.ReadRegisterBytes(deviceAddress, r.subAddress, static_cast<std::int32_t>(r.byteCount), buffer.data());
    buffer.resize(r.byteCount);
    // The link reports a failed read only through the bus state.
    if (bus.IsBusOk()) {
        r.state = TRegisterRow::Chip::Read;
        r.chip = std::move(buffer);
    } else {
        r.state = TRegisterRow::Chip::Failed;
        r.chip.clear();
    }
}

TChipPass TRegisterComparison::ReadChip(IRegisterBus& bus, std::uint8_t deviceAddress) {
    TChipPassCursor cursor = BeginPass(bus);
    // No elapsed time reaches the largest budget, so the first call runs to the end of the rows.
    while (!ReadChipSlice(bus, deviceAddress, cursor, std::chrono::nanoseconds::max())) {}
    return cursor.pass;
}

TChipPassCursor TRegisterComparison::BeginPass(const IRegisterBus& bus) const {
    TChipPassCursor cursor;
    cursor.start = std::chrono::steady_clock::now();
    // Nothing is read while the bus is in error.
    cursor.pass.skipped = cursor.done = !bus.IsBusOk();
    // A skipped pass starts out done: ReadChipSlice then returns true at once, with the counts and
    // took still zero.
    return cursor;
}

bool TRegisterComparison::ReadChipSlice(IRegisterBus& bus, std::uint8_t deviceAddress, TChipPassCursor& cursor,
                                        std::chrono::nanoseconds budget) {
    const auto sliceStart = std::chrono::steady_clock::now();
    while (!cursor.done && cursor.next < rows.size()) {
        // The cursor moves on before the read, so a failed register isn't tried again in this
        // pass. If the fifth of ten rows fails, read ends at 4 and failed at 1, and the last five
        // rows are NotRead and counted in neither.
        const std::size_t i = cursor.next++;
        ReadBack(i, bus, deviceAddress);
        cursor.pass.read += rows[i].state == TRegisterRow::Chip::Read ? 1 : 0;
        cursor.pass.failed += rows[i].state == TRegisterRow::Chip::Failed ? 1 : 0;
        // After a failed read the rest of the pass costs no transfer (the
        // rows are marked unread), so it is finished in this slice.
        if (bus.IsBusOk() && std::chrono::steady_clock::now() - sliceStart >= budget) break;
    }
    // This also ends the pass when the budget ran out on the last row, and at once when there are
    // no rows. The test of done keeps took from being set again by a later call; took includes the
    // time between slices.
    if (cursor.next >= rows.size() && !cursor.done) {
        cursor.done = true;
        cursor.pass.took = std::chrono::steady_clock::now() - cursor.start;
    }
    return cursor.done;
}

std::optional<std::vector<std::uint8_t>> TRegisterComparison::ParseBytes(const std::string& text, std::uint32_t count) {
    std::string digits;
    for (char c : text) {
        if (c == ' ') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        digits += c;
    }
    // The count is widened before doubling so that it can't wrap at 32 bits. For two bytes "0a1"
    // has three digits and is refused; for zero bytes, empty text or spaces alone give an empty
    // vector.
    if (digits.size() != 2 * static_cast<std::size_t>(count)) return std::nullopt;
    // A space may only fall between bytes: "0 a1b" is not two bytes.
    std::size_t digitsSeen = 0;
    for (char c : text) {
        if (c == ' ') {
            if (digitsSeen % 2 != 0) return std::nullopt;
        } else {
            ++digitsSeen;
        }
    }
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(HexDigitValue(digits[2 * i]) * 16 + HexDigitValue(digits[2 * i + 1]));
    return bytes;
}

std::string TRegisterComparison::BytesText(const std::vector<std::uint8_t>& bytes) { return HexText(bytes); }

bool TRegisterComparison::StoreImageBytes(std::size_t row, const std::string& text, IRegisterBus& bus,
                                          std::uint8_t deviceAddress) {
    const TRegisterRow& r = rows.at(row);
    // Parsing comes before any change, so refused text leaves image, chip and row as they were.
    const auto bytes = ParseBytes(text, r.byteCount);
    if (!bytes) return false;
    // The image is set first because SendRegister is given just the sub-address and no bytes.
    image.SetBytes(r.subAddress, bytes->data(), bytes->size());
    image.SendRegister(r.subAddress);
    // A write suppressed by a bus in error leaves the chip column as it was,
    // so the register shows as differing.
    if (r.state != TRegisterRow::Chip::NotRead && bus.IsBusOk()) ReadBack(row, bus, deviceAddress);
    return true;
}

int TRegisterComparison::WriteDifferences(IRegisterBus& bus, std::uint8_t deviceAddress) {
    // All writes go out before the first read-back. The list is needed because Differs may turn
    // false once a row is read again, and it counts registers handed to SendRegister, whether or
    // not the bus took them.
    std::vector<std::size_t> sent;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!Differs(i)) continue;
        image.SendRegister(rows[i].subAddress);
        sent.push_back(i);
    }
    // A suppressed write leaves the bus in error and the rows as they were,
    // so the differences stay shown.
    if (bus.IsBusOk())
        for (std::size_t i : sent) ReadBack(i, bus, deviceAddress);
    return static_cast<int>(sent.size());
}

int TRegisterComparison::TakeChip() {
    int taken = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!Differs(i)) continue;
        // The image learns first what the chip holds, so the undo history
        // sees a step that leaves the chip as it was and undoes it in the
        // image alone.
        image.NoteChipBytes(rows[i].subAddress, rows[i].chip.data(), rows[i].chip.size());
        image.SetBytes(rows[i].subAddress, rows[i].chip.data(), rows[i].chip.size());
        ++taken;
    }
    return taken;
}

void TRegisterComparison::WriteCsv(std::ostream& out, const std::vector<std::size_t>& shownRows,
                                   const TChipDescription* description) const {
    out << "sub_address,name,image_bytes,chip_bytes" << (description ? ",field,bits,meaning" : "") << "\r\n";
    for (std::size_t i : shownRows) {
        const TRegisterRow& r = rows.at(i);
        const std::vector<std::uint8_t> imageBytes = ImageBytes(i);
        out << HexText(r.subAddress, HexCase::Lower, "0x") << ',';
        WriteCsvField(out, r.name);
        out << ',' << BytesText(imageBytes) << ',';
        if (r.state == TRegisterRow::Chip::Read) out << BytesText(r.chip);
        if (r.state == TRegisterRow::Chip::Failed) out << "read failed";
        // Stays null without a description or for a register it doesn't describe; such a register
        // gets its one row and no field rows.
        const TRegisterDescription* reg = description ? description->Find(r.subAddress) : nullptr;
        // Null unless the read succeeded, so a failed read gives no chip meaning, just the words
        // in the bytes column.
        const std::vector<std::uint8_t>* chip = r.state == TRegisterRow::Chip::Read ? &r.chip : nullptr;
        if (description) {
            // The first comma ends chip_bytes and the other two leave field and bits empty, so the
            // meaning lands in the seventh column even when there is none to write.
            out << ",,,";
            if (reg) WriteCsvField(out, RegisterMeaningText(*reg, imageBytes, chip));
        }
        out << "\r\n";
        if (!reg) continue;
        for (const TFieldDescription& f : reg->fields) {
            const TFieldRowText field = FieldRowText(f, imageBytes, chip);
            out << HexText(r.subAddress, HexCase::Lower, "0x") << ',';
            WriteCsvField(out, r.name);
            out << ',' << field.image << ',' << field.chip << ',' << field.name << ',' << field.bits << ',';
            WriteCsvField(out, field.meaning);
            out << "\r\n";
        }
    }
}
