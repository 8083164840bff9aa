#include "model/ConfigDataUnit.h"

#include <algorithm>
#include <climits>
#include <fstream>
#include <string_view>

#include "core/DeviceAddress.h"
#include "model/RegisterBus.h"
#include "model/RegularFile.h"

namespace {

// What callers see for a register the map does not hold: the text "0" and
// then zeros, a whole element long so that a caller reading a 4- or 20-byte
// register from it stays in bounds.
constexpr std::uint8_t kMissingRegisterBytes[kElementCapacity] = {0x30, 0x00};

constexpr std::size_t kMapLineBuffer = 128;   // one map line piece: 127 chars + NUL

bool IsScanfSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int HexValueOrMinus(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%d" of formatted input: leading white space, optional sign, decimal
// digits up to the first character that does not fit. Values past 32 bits
// saturate (as with a 32-bit strtol), so a huge index never wraps into range.
bool ScanDecimal(std::string_view f, std::int32_t& out) {
    std::size_t i = 0;
    while (i < f.size() && IsScanfSpace(f[i])) ++i;
    bool negative = false;
    if (i < f.size() && (f[i] == '+' || f[i] == '-')) negative = f[i++] == '-';
    if (i >= f.size() || f[i] < '0' || f[i] > '9') return false;
    std::int64_t v = 0;
    for (; i < f.size() && f[i] >= '0' && f[i] <= '9'; ++i) {
        v = std::min<std::int64_t>(v * 10 + (f[i] - '0'), std::int64_t{INT_MAX} + 1);
    }
    if (negative) v = -v;
    out = static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX));
    return true;
}

// "%x" of formatted input into a 32-bit value: leading white space, optional
// sign, optional 0x/0X, hexadecimal digits. "0x" alone reads as 0. Values
// past 32 bits saturate to 0xFFFFFFFF; a minus sign negates modulo 2^32.
bool ScanHex(std::string_view f, std::int32_t& out) {
    std::size_t i = 0;
    while (i < f.size() && IsScanfSpace(f[i])) ++i;
    bool negative = false;
    if (i < f.size() && (f[i] == '+' || f[i] == '-')) negative = f[i++] == '-';
    if (i >= f.size() || HexValueOrMinus(f[i]) < 0) return false;
    if (f[i] == '0' && i + 1 < f.size() && (f[i + 1] == 'x' || f[i + 1] == 'X')) i += 2;
    std::uint64_t v = 0;
    bool overflow = false;
    for (; i < f.size() && HexValueOrMinus(f[i]) >= 0; ++i) {
        v = v * 16 + static_cast<unsigned>(HexValueOrMinus(f[i]));
        if (v > 0xFFFFFFFFu) {
            overflow = true;
            v = 0xFFFFFFFFu;
        }
    }
    std::uint32_t u = static_cast<std::uint32_t>(v);
    if (negative && !overflow) u = 0u - u;
    out = static_cast<std::int32_t>(u);
    return true;
}

// One read of fgets(buf, 128, f) on a text-mode file: up to 127 characters,
// ending after a line feed; a carriage return before a line feed is part of
// the line end. Returns false at end of file with nothing read. The text is
// cut at an embedded NUL, as the C string in the buffer would be.
bool ReadMapPiece(std::streambuf& sb, std::string& piece) {
    using Traits = std::streambuf::traits_type;
    std::string raw;
    while (raw.size() < kMapLineBuffer - 1) {
        const Traits::int_type c = sb.sbumpc();
        if (Traits::eq_int_type(c, Traits::eof())) break;
        char ch = Traits::to_char_type(c);
        if (ch == '\r' && Traits::eq_int_type(sb.sgetc(), Traits::to_int_type('\n'))) {
            sb.sbumpc();
            ch = '\n';
        }
        raw.push_back(ch);
        if (ch == '\n') break;
    }
    if (raw.empty()) return false;
    piece.assign(raw, 0, raw.find('\0'));
    return true;
}

// A map field runs up to the next space, line feed or end of text.
std::string_view TakeField(std::string_view text, std::size_t& pos) {
    while (pos < text.size() && text[pos] == ' ') ++pos;
    const std::size_t start = pos;
    while (pos < text.size() && text[pos] != ' ' && text[pos] != '\n') ++pos;
    return text.substr(start, pos - start);
}

}   // namespace

TConfigDataUnit::TConfigDataUnit() { indexOfSubAddress.fill(-1); }

void TConfigDataUnit::SetBus(IRegisterBus* b) { bus = b; }
void TConfigDataUnit::SetDeviceAddressSource(IDeviceAddressSource* source) { addressSource = source; }
void TConfigDataUnit::SetFileExistsPrompt(IFileExistsPrompt* p) { prompt = p; }
void TConfigDataUnit::SetObserver(IImageObserver* o) { observer = o; }

std::uint8_t TConfigDataUnit::DeviceAddress() {
    return addressSource != nullptr ? addressSource->GetDeviceAddress() : kDefaultDeviceAddress;
}

std::int32_t TConfigDataUnit::FindIndex(std::int32_t subAddress) const {
    if (subAddress >= 0 && subAddress <= 255) return indexOfSubAddress[static_cast<std::size_t>(subAddress)];
    for (std::int32_t i = 255; i >= 0; --i) {
        if (elements[static_cast<std::size_t>(i)].GetSubAddress() == subAddress) return i;
    }
    return -1;
}

void TConfigDataUnit::RefreshLookup(std::int32_t subAddress) {
    if (subAddress < 0 || subAddress > 255) return;
    std::int16_t found = -1;
    for (std::int16_t i = 255; i >= 0 && found < 0; --i) {
        if (elements[static_cast<std::size_t>(i)].GetSubAddress() == subAddress) found = i;
    }
    indexOfSubAddress[static_cast<std::size_t>(subAddress)] = found;
}

std::int32_t TConfigDataUnit::GetSubAddress(std::int32_t index) const {
    return IsValidIndex(index) ? elements[static_cast<std::size_t>(index)].GetSubAddress() : 0;
}

std::uint32_t TConfigDataUnit::GetByteCount(std::int32_t index) const {
    return IsValidIndex(index) ? elements[static_cast<std::size_t>(index)].GetByteCount() : 0;
}

std::uint32_t TConfigDataUnit::GetByteCountOf(std::int32_t subAddress) const {
    return GetByteCount(FindIndex(subAddress));
}

const std::uint8_t* TConfigDataUnit::GetBytesAt(std::int32_t index) const {
    return IsValidIndex(index) ? elements[static_cast<std::size_t>(index)].GetBytes() : kMissingRegisterBytes;
}

const std::uint8_t* TConfigDataUnit::GetBytes(std::int32_t subAddress) const {
    return GetBytesAt(FindIndex(subAddress));
}

void TConfigDataUnit::SetSubAddressAt(std::int32_t index, std::int32_t subAddress) {
    if (!IsValidIndex(index)) return;
    CElements& e = elements[static_cast<std::size_t>(index)];
    const std::int32_t previous = e.GetSubAddress();
    e.SetSubAddress(subAddress);
    RefreshLookup(previous);
    RefreshLookup(subAddress);
}

void TConfigDataUnit::SetByteCountAt(std::int32_t index, std::uint32_t count) {
    // The element holds kElementCapacity bytes; a larger count would make
    // every send and save read past it.
    if (IsValidIndex(index)) {
        elements[static_cast<std::size_t>(index)].SetByteCount(std::min(count, kElementCapacity));
    }
}

void TConfigDataUnit::SetBytesAt(std::int32_t index, const std::uint8_t* bytes) {
    if (!IsValidIndex(index)) return;
    if (observer != nullptr) observer->BeforeStore(index);
    elements[static_cast<std::size_t>(index)].SetBytes(bytes);
}

void TConfigDataUnit::SetBytes(std::int32_t subAddress, const std::uint8_t* bytes) {
    SetBytesAt(FindIndex(subAddress), bytes);
}

void TConfigDataUnit::UpdateBits(std::int32_t subAddress, const std::uint8_t* mask, const std::uint8_t* value,
                                 std::size_t length) {
    // GetBytes always shows kElementCapacity readable bytes, so the copy
    // below never reads past the register, whatever the map's count.
    std::array<std::uint8_t, kElementCapacity> bytes{};
    std::copy_n(GetBytes(subAddress), kElementCapacity, bytes.begin());
    const std::size_t n = std::min<std::size_t>(length, kElementCapacity);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<std::uint8_t>((bytes[i] & ~mask[i]) | (value[i] & mask[i]));
    SetBytes(subAddress, bytes.data(), bytes.size());
}

void TConfigDataUnit::UpdateWordBits(std::int32_t subAddress, unsigned width, std::uint32_t mask, std::uint32_t value) {
    width = std::clamp(width, 1u, 4u);
    std::array<std::uint8_t, 4> m{}, v{};
    for (unsigned i = 0; i < width; ++i) {
        const unsigned shift = 8 * (width - 1 - i);
        m[i] = static_cast<std::uint8_t>(mask >> shift);
        v[i] = static_cast<std::uint8_t>(value >> shift);
    }
    UpdateBits(subAddress, m.data(), v.data(), width);
}

std::uint32_t TConfigDataUnit::GetWord(std::int32_t subAddress, unsigned width) const {
    width = std::clamp(width, 1u, 4u);
    const std::uint8_t* bytes = GetBytes(subAddress);
    std::uint32_t word = 0;
    for (unsigned i = 0; i < width; ++i) word = (word << 8) | bytes[i];
    return word;
}

void TConfigDataUnit::SetBytes(std::int32_t subAddress, const std::uint8_t* bytes, std::size_t length) {
    const std::int32_t index = FindIndex(subAddress);
    if (!IsValidIndex(index) || bytes == nullptr) return;
    if (observer != nullptr) observer->BeforeStore(index);
    StoreChipBytes(subAddress, bytes, length);
}

void TConfigDataUnit::StoreChipBytes(std::int32_t subAddress, const std::uint8_t* bytes, std::size_t length) {
    const std::int32_t index = FindIndex(subAddress);
    if (!IsValidIndex(index) || bytes == nullptr) return;
    CElements& e = elements[static_cast<std::size_t>(index)];
    const std::size_t n = std::min<std::size_t>({length, e.GetByteCount(), kElementCapacity});
    std::copy_n(bytes, n, e.GetBytes());
}

const std::string& TConfigDataUnit::GetNameAt(std::int32_t index) const {
    static const std::string kNoName = "0";
    return IsValidIndex(index) ? elements[static_cast<std::size_t>(index)].GetName() : kNoName;
}

const std::string& TConfigDataUnit::GetName(std::int32_t subAddress) const { return GetNameAt(FindIndex(subAddress)); }

void TConfigDataUnit::SetNameAt(std::int32_t index, const std::string& name) {
    if (IsValidIndex(index)) elements[static_cast<std::size_t>(index)].SetName(name);
}

void TConfigDataUnit::SetName(std::int32_t subAddress, const std::string& name) {
    SetNameAt(FindIndex(subAddress), name);
}

void TConfigDataUnit::SendRegisterAt(std::int32_t index) {
    if (!IsValidIndex(index) || sendsHeld) return;
    const std::uint8_t device = DeviceAddress();
    if (bus == nullptr) return;
    const CElements& e = elements[static_cast<std::size_t>(index)];
    const auto subAddress = static_cast<std::uint8_t>(e.GetSubAddress() & 0xFF);
    if (observer != nullptr) observer->BeforeSend(index);
    bus->WriteRegisterBytes(device, subAddress, static_cast<std::int32_t>(e.GetByteCount()), e.GetBytes());
    unsent[subAddress] = !bus->IsBusOk();
    KnowChipBytes(index, e.GetBytes(), bus->IsBusOk());
}

void TConfigDataUnit::KnowChipBytes(std::int32_t index, const std::uint8_t* bytes, bool known) {
    if (!IsValidIndex(index)) return;
    const auto i = static_cast<std::size_t>(index);
    chipKnown[i] = known;
    if (known) std::copy_n(bytes, kElementCapacity, chipBytes[i].begin());
}

const std::uint8_t* TConfigDataUnit::ChipBytesAt(std::int32_t index) const {
    return IsValidIndex(index) && chipKnown[static_cast<std::size_t>(index)]
               ? chipBytes[static_cast<std::size_t>(index)].data()
               : nullptr;
}

void TConfigDataUnit::NoteChipBytes(std::int32_t subAddress, const std::uint8_t* bytes, std::size_t length,
                                    bool known) {
    const std::int32_t index = FindIndex(subAddress);
    if (!IsValidIndex(index) || bytes == nullptr) return;
    if (!known) {
        KnowChipBytes(index, bytes, false);
        return;
    }
    // Bytes past the read ones keep what the image holds, as a store would.
    std::array<std::uint8_t, kElementCapacity> word{};
    std::copy_n(GetBytesAt(index), kElementCapacity, word.begin());
    std::copy_n(bytes, std::min<std::size_t>({length, GetByteCount(index), kElementCapacity}), word.begin());
    KnowChipBytes(index, word.data(), true);
}

std::vector<std::uint8_t> TConfigDataUnit::UnsentRegisters() const {
    std::vector<std::uint8_t> list;
    for (std::int32_t s = 0; s <= 0xFF; ++s)
        if (unsent[static_cast<std::size_t>(s)] && FindIndex(s) != -1) list.push_back(static_cast<std::uint8_t>(s));
    return list;
}

void TConfigDataUnit::SendUnsentRegisters() {
    for (const std::uint8_t s : UnsentRegisters()) {
        if (bus == nullptr || !bus->IsBusOk()) return;
        SendRegister(s);
    }
}

void TConfigDataUnit::SendRegister(std::int32_t subAddress) { SendRegisterAt(FindIndex(subAddress)); }

void TConfigDataUnit::SendBytes(std::int32_t subAddress, const std::uint8_t* bytes, std::size_t length) {
    const std::int32_t index = FindIndex(subAddress);
    if (!IsValidIndex(index) || sendsHeld) return;
    const std::uint8_t device = DeviceAddress();
    if (bus == nullptr) return;
    std::array<std::uint8_t, kElementCapacity> word{};
    std::copy_n(GetBytesAt(index), kElementCapacity, word.begin());
    if (bytes != nullptr) std::copy_n(bytes, std::min<std::size_t>(length, kElementCapacity), word.begin());
    if (observer != nullptr) observer->BeforeSend(index);
    bus->WriteRegisterBytes(device, static_cast<std::uint8_t>(subAddress & 0xFF),
                            static_cast<std::int32_t>(GetByteCount(index)), word.data());
    KnowChipBytes(index, word.data(), bus->IsBusOk());
}

void TConfigDataUnit::ReadRegisterRange(std::uint8_t first, std::uint8_t last) {
    const std::uint8_t device = DeviceAddress();
    if (bus == nullptr) return;
    ForEachInRange(
        first, last,
        [&](std::uint8_t s) {
            const std::uint32_t n = GetByteCountOf(s);   // at most kElementCapacity
            // Seeded from the image: a read the link skips while the bus is in
            // error leaves the register as it was, not zero (the loudest
            // volume code).
            std::uint8_t buffer[kElementCapacity];
            std::copy_n(GetBytes(s), kElementCapacity, buffer);
            bus->ReadRegisterBytes(device, s, static_cast<std::int32_t>(n), buffer);
            // A read that failed may still have brought bytes (the adapter's
            // answer to a chip that is off): they never become a value.
            readFailed[s] = !bus->IsBusOk();
            if (readFailed[s]) return;
            if (observer != nullptr) observer->BeforeChipStore(FindIndex(s));
            StoreChipBytes(s, buffer, n);
            unsent[s] = false;
            KnowChipBytes(FindIndex(s), GetBytes(s), true);
        },
        [&] { return bus->IsBusOk(); });
}

void TConfigDataUnit::ReadUnsavedRegisters() {
    if (bus == nullptr) return;
    for (std::int32_t s = 0x00; s <= 0xFF && bus->IsBusOk(); ++s)
        if (!IsSavedRegister(s) && FindIndex(s) != -1)
            ReadRegisterRange(static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(s));
}

bool TConfigDataUnit::LoadAddressMap(const std::string& fileName) {
    mapFileName = fileName.substr(0, kMapLineBuffer - 1);
    if (!IsRegularFile(fileName)) return false;
    std::ifstream in(fileName, std::ios::binary);
    if (!in.is_open()) return false;
    LoadAddressMapStream(in);
    return true;
}

void TConfigDataUnit::LoadAddressMapStream(std::istream& in) {
    // A field that is missing or does not parse keeps the value the previous
    // entry of the file gave it.
    std::int32_t index = -1;
    std::int32_t subAddress = -1;
    std::int32_t byteCount = 0;
    bool anyEntry = false;

    std::string piece;
    while (ReadMapPiece(*in.rdbuf(), piece)) {
        const std::string_view text = piece;
        std::size_t pos = 0;
        while (pos < text.size()) {
            const char c = text[pos];
            if (c == '\n') break;
            if (c == '!') {
                const std::size_t end = text.find('\n', pos);
                if (anyEntry) SetName(subAddress, std::string(text.substr(pos, end - pos)));
                break;
            }
            ++pos;
            if (c != '#') continue;
            std::int32_t v = 0;
            if (ScanDecimal(TakeField(text, pos), v)) index = v;
            if (ScanHex(TakeField(text, pos), v)) subAddress = v;
            if (ScanDecimal(TakeField(text, pos), v)) byteCount = v;
            anyEntry = true;
            SetSubAddressAt(index, subAddress);
            // Negative counts mean no data; counts above capacity are clamped.
            SetByteCountAt(index, static_cast<std::uint32_t>(std::max(byteCount, 0)));
        }
    }
}
