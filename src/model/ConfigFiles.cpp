// Configuration file ("*.cfg") readers and writers of the register image.
#include <array>
#include <fstream>

#include "core/Conversions.h"
#include "model/ChipDescription.h"
#include "model/ConfigDataUnit.h"
#include "model/RegularFile.h"
#include "model/SafeFileWriter.h"

namespace {

// Lies outside the 0 to 255 that GetChar returns for real characters, so no byte in a file can
// pass for the end.
constexpr int kEndOfInput = -1;
constexpr int kCommentSkip = 254;   // characters a comment swallows in one go

int ToUpper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// One character as a text-mode read gives it (CR LF comes as LF). The end of
// input reads as kEndOfInput and stays remembered in in.eof().
int GetChar(std::istream& in) {
    using Traits = std::istream::traits_type;
    // Reading straight from the buffer leaves the stream's state alone, so the end has to be
    // recorded by hand below. A stream without a buffer counts as ended.
    std::streambuf* sb = in.rdbuf();
    const Traits::int_type c = sb != nullptr ? sb->sbumpc() : Traits::eof();
    if (Traits::eq_int_type(c, Traits::eof())) {
        // SendConfigStream and ReadRegisterData stop on in.eof(); without this bit the first would
        // loop forever.
        in.setstate(std::ios::eofbit);
        return kEndOfInput;
    }
    // The next character is only peeked at, so a carriage return standing alone is passed on
    // unchanged.
    if (Traits::to_char_type(c) == '\r' && Traits::eq_int_type(sb->sgetc(), Traits::to_int_type('\n'))) {
        sb->sbumpc();
        return '\n';
    }
    // Going through unsigned char keeps bytes from 0x80 up positive where char is signed; 0xFF
    // would otherwise equal kEndOfInput.
    return static_cast<unsigned char>(Traits::to_char_type(c));
}

int DigitOf(int c) { return HexDigitValue(static_cast<char>(c)); }

bool IsTerminator(int c) {
    switch (ToUpper(c)) {
        case 'X':
        case 'T':
        case 'K':
        case 'O':
        case 'L':
        case 'Q': return true;
        default: return false;
    }
}

// Spaces and line ends may stand before a value and between its digits.
int NextNonBlank(std::istream& in) {
    int c;
    do {
        c = GetChar(in);
    } while (c == ' ' || c == '\n');
    return c;
}

// The line feed is consumed as well. After 254 characters without one, the rest goes back to
// SendConfigStream as ordinary input, where an X would start a register line.
void SkipComment(std::istream& in) {
    for (int i = 0; i < kCommentSkip; ++i) {
        const int c = GetChar(in);
        if (c == '\n' || c == kEndOfInput) return;
    }
}

}   // namespace

// Every byte starts as 0x30, so each early exit in the loop leaves that filler in place. Both "12"
// and "1 2" give 1 * 16 + 2 = 0x12.
std::vector<std::uint8_t> TConfigDataUnit::ReadRegisterData(std::uint32_t count, std::istream& in) {
    std::vector<std::uint8_t> data(count, 0x30);
    for (std::uint8_t& byte : data) {
        // The bit is set only by reading past the last character, so a value that ends exactly at
        // the end of the file still counts.
        if (in.eof()) continue;
        const int c1 = NextNonBlank(in);
        if (IsTerminator(c1)) continue;
        const int high = DigitOf(ToUpper(c1));
        const int c2 = NextNonBlank(in);
        if (IsTerminator(c2)) continue;
        byte = static_cast<std::uint8_t>(high * 16 + DigitOf(c2));
    }
    return data;
}

// The X is already consumed, and both sub-address digits must follow it directly, since GetChar
// skips no blanks. For a register the map does not hold, the count is 0: no data is read, nothing
// is stored or sent, and the line's values fall through to SendConfigStream, which drops them.
void TConfigDataUnit::ReadRegisterLine(std::istream& in) {
    const int high = DigitOf(ToUpper(GetChar(in)));
    const int low = DigitOf(GetChar(in));
    const std::int32_t subAddress = high * 16 + low;
    GetChar(in);   // the separator, whatever it is
    const std::vector<std::uint8_t> data = ReadRegisterData(GetByteCountOf(subAddress), in);
    SetBytes(subAddress, data.data(), data.size());
    SendRegister(subAddress);
}

// Q1 stands for register 0x23 and Q2 for 0x24; after any other character the rest of the line is
// ordinary input.
void TConfigDataUnit::ReadShortcutLine(std::istream& in) {
    std::int32_t subAddress;
    switch (ToUpper(GetChar(in))) {
        case '1': subAddress = 0x23; break;
        case '2': subAddress = 0x24; break;
        default: return;
    }
    GetChar(in);   // the separator
    const std::vector<std::uint8_t> data = ReadRegisterData(GetByteCountOf(subAddress), in);
    SetBytes(subAddress, data.data(), data.size());   // stored, not sent
}

void TConfigDataUnit::SendConfigFile(const std::string& fileName) {
    if (!IsRegularFile(fileName)) return;
    std::ifstream in(fileName, std::ios::binary);
    if (!in.is_open()) return;
    // A read error throws: the file ends there, and what was read so far
    // stands.
    try {
        SendConfigStream(in);
    } catch (const std::ios_base::failure&) {}
}

void TConfigDataUnit::SendConfigStream(std::istream& in) {
    while (!in.eof()) {
        switch (GetChar(in)) {
            case '/':
            case '!': SkipComment(in); break;
            case 'X':
            case 'x': ReadRegisterLine(in); break;
            case 'Q':
            case 'q': ReadShortcutLine(in); break;
            default: break;
        }
    }
}

// The buffer is as large as any register, so a map that makes 0x0F longer
// never reads past it.
void TConfigDataUnit::SendLoadControl(std::uint8_t fill) {
    constexpr std::int32_t kLoadControl = 0x0F;
    std::array<std::uint8_t, kElementCapacity> bytes;
    bytes.fill(fill);
    // Stored first, because SendRegister transmits what the image holds. Without 0x0F in the map
    // both calls do nothing.
    SetBytes(kLoadControl, bytes.data());
    SendRegister(kLoadControl);
}

void TConfigDataUnit::LoadConfigFile(const std::string& fileName) {
    SendLoadControl(0xFF);
    // Stream failures while reading are caught inside this call, so the clearing of 0x0F below
    // still follows.
    SendConfigFile(fileName);
    SendLoadControl(0x00);
}

void TConfigDataUnit::LoadConfigStream(std::istream& in) {
    SendLoadControl(0xFF);
    SendConfigStream(in);
    SendLoadControl(0x00);
}

// 0x24 to 0x3F stay out of saved files but for the registers Tessavo's own
// controls write (the second biquad, the output routing and the gain
// compensation), so Save As then Load and REINIT keep what the panels set.
bool TConfigDataUnit::IsSavedRegister(std::int32_t s) {
    // The chip description says which registers a file keeps; a register it
    // does not describe is saved, as any register of the map once was.
    if (s < 0 || s > 0xFF) return true;
    const TRegisterDescription* reg = BuiltInChipDescription().Find(static_cast<std::uint8_t>(s));
    return reg == nullptr || reg->saved;
}

void TConfigDataUnit::WriteHexValue(std::ostream& out, int value) {
    // Lower-case digits whatever the stream's own flags; it is left in decimal.
    // Straight into the stream, no string for each value: a save writes
    // thousands of them.
    out.width(0);
    std::array<char, 8> digits;
    const std::size_t n = HexDigitsOf(static_cast<std::uint32_t>(value), digits);
    if (n < 2) out.put('0');
    out.write(digits.data() + digits.size() - n, static_cast<std::streamsize>(n));
    out.put(' ');
    out.setf(std::ios::dec, std::ios::basefield);
}

void TConfigDataUnit::WriteRegisterLines(std::ostream& out, std::int32_t subAddress) const {
    WriteRegisterLines(out, subAddress, GetBytes(subAddress), GetByteCountOf(subAddress));
}

void TConfigDataUnit::WriteRegisterLines(std::ostream& out, std::int32_t subAddress, const std::uint8_t* bytes,
                                         std::size_t count) const {
    // A name taken from the map begins with its '!', so SendConfigStream skips this line as a
    // comment when the file is loaded. No space may follow the X; the one written after the
    // sub-address is the separator ReadRegisterLine drops.
    out << GetName(subAddress) << "\r\n" << 'X';
    WriteHexValue(out, subAddress);
    for (std::size_t i = 0; i < count; ++i) WriteHexValue(out, bytes[i]);
    out << "\r\n";
}

// Registers come out in the map's index order, not by sub-address.
void TConfigDataUnit::WriteConfigStream(std::ostream& out) const {
    for (std::int32_t i = 0; i < 256; ++i) {
        const std::int32_t s = GetSubAddress(i);
        if (s == -1 || !IsSavedRegister(s)) continue;
        WriteRegisterLines(out, s);
    }
}

// IsSavedRegister is not consulted, so a range can hold registers that WriteConfigStream leaves
// out. With first 0x20 and last 0x10, 0x20 alone is visited.
void TConfigDataUnit::WriteRegisterRangeStream(std::ostream& out, std::uint8_t first, std::uint8_t last) const {
    ForEachInRange(first, last, [&](std::uint8_t s) {
        if (FindIndex(s) != -1) WriteRegisterLines(out, s);
    });
}

std::string TConfigDataUnit::SaveConfigFile(const std::string& fileName) {
    if (fileName.empty()) return {};
    return SaveWithPrompt(prompt, fileName, [this](std::ostream& out) { WriteConfigStream(out); });
}

std::string TConfigDataUnit::SaveConfigFileNoPrompt(const std::string& fileName) {
    TSafeFileWriter file;
    if (!OpenForWrite(fileName, file) || !file.IsOpen()) return file.Failure();
    WriteConfigStream(file.Stream());
    file.Commit();
    return file.Failure();
}

std::string TConfigDataUnit::SaveOwnConfigFile(const std::string& fileName) {
    TSafeFileWriter file;
    if (!file.Open(fileName, TFileOrigin::Own)) return file.Failure();
    WriteConfigStream(file.Stream());
    file.Commit();
    return file.Failure();
}

std::string TConfigDataUnit::SaveRegisterRange(const std::string& fileName, std::uint8_t first, std::uint8_t last) {
    if (fileName.empty()) return {};
    TSafeFileWriter file;
    if (!OpenForWriteConfirmed(prompt, fileName, file)) return {};
    if (!file.IsOpen()) return file.Failure();
    WriteRegisterRangeStream(file.Stream(), first, last);
    file.Commit();
    return file.Failure();
}

std::string TConfigDataUnit::SaveRegisters(const std::string& fileName, const std::vector<std::int32_t>& subAddresses,
                                           bool* written) {
    if (written != nullptr) *written = false;
    if (fileName.empty()) return {};
    TSafeFileWriter file;
    if (!OpenForWriteConfirmed(prompt, fileName, file)) return {};
    if (!file.IsOpen()) return file.Failure();
    for (const std::int32_t s : subAddresses)
        if (FindIndex(s) != -1) WriteRegisterLines(file.Stream(), s);
    const bool committed = file.Commit();
    if (written != nullptr) *written = committed;
    return file.Failure();
}
