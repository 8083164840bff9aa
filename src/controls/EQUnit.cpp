/*
 * Moves biquads and gain words between the register image and two-digit hex cells, turns a typed
 * gain into the two gain-compensation words, and finds and sends EQ files. A gain passes through
 * ParseGain and LimitGain before it is inverted, then through FormatFixed, and the word is encoded
 * from that text. ScanEqFiles hands out upper-case names, so a chosen name must go through
 * ResolveEqFile to find the file's real spelling before LoadEqFile. The only state used here is
 * the list of names from the last scan.
 */
#include "controls/EQUnit.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>

#include "core/Conversions.h"
#include "model/ConfigDataUnit.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kEqSuffix = ".EQ2740";

// Changes ASCII letters only, so bytes of accented characters stay as they are whatever the
// locale.
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string AsciiUpper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char c) { return AsciiUpper(c); });
    return text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Case-insensitive order, ties broken by bytes: the same list on every run
// whatever order the directory hands its entries out in.
bool NameLess(const std::string& a, const std::string& b) {
    const std::string ua = AsciiUpper(a), ub = AsciiUpper(b);
    return ua != ub ? ua < ub : a < b;
}

bool IsEqFileName(const std::string& name) {
    const std::size_t n = std::char_traits<char>::length(kEqSuffix);
    // The length test comes first: for a shorter name the subtraction would wrap round and substr
    // would throw.
    return name.size() >= n && AsciiUpper(name.substr(name.size() - n)) == kEqSuffix;
}

// Ordinary files only; a symbolic link counts as what it points at.
bool IsOrdinaryFile(const fs::directory_entry& entry) {
    std::error_code ec;
    return entry.is_regular_file(ec) && !ec;
}

// Names of the ordinary, not hidden files of a directory; none when it
// cannot be read. Entries that fail on the way are skipped.
std::vector<std::string> FileNames(const std::string& directory) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(directory.empty() ? fs::path(".") : fs::path(directory), ec);
    // The error-code forms keep a bad directory from throwing. An error while advancing ends the
    // loop, and the names found so far are returned.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.empty() || name.front() == '.' || !IsOrdinaryFile(*it)) continue;
        names.push_back(std::move(name));
    }
    return names;
}

std::string JoinPath(const std::string& directory, const std::string& name) { return directory + "/" + name; }

TEQ::GainWord EncodeGainWord(double value) {
    TEQ::GainWord word;
    word.value = TEQ::FormatFixed(value);
    std::uint8_t bytes[4];
    // The word comes from the shown text, not from the unrounded value.
    word.bytes = EncodeFixed3_23ToTexts(word.value, bytes);
    return word;
}

}   // namespace

TEQ::TEQ() = default;
TEQ::~TEQ() = default;

// ---------------------------------------------------------------- biquads

std::int32_t TEQ::BiquadSubAddress(int index) { return index == 1 ? kBiquad2Register : kBiquad1Register; }

TEQ::BiquadTexts TEQ::ShowBiquad(const TConfigDataUnit& image, std::int32_t subAddress) {
    // GetBytes always shows more readable bytes than a biquad has.
    const std::uint8_t* bytes = image.GetBytes(subAddress);
    BiquadTexts texts;
    for (std::size_t k = 0; k < kBiquadBytes; ++k) texts[k] = TwoHexDigits(bytes[k]);
    return texts;
}

void TEQ::ApplyBiquad(TConfigDataUnit& image, std::int32_t subAddress, const BiquadTexts& cells) {
    std::array<std::uint8_t, kBiquadBytes> bytes{};
    for (std::size_t k = 0; k < kBiquadBytes; ++k) bytes[k] = HexCellByte(cells[k]);
    // The image is filled first because SendRegister is given only the address.
    image.SetBytes(subAddress, bytes.data(), bytes.size());
    image.SendRegister(subAddress);
}

// Byte 1 is 0x80, so the first word is 0x00800000, which is 1.0 with 23 fraction bits. The other
// four words are 0, and the signal passes unchanged.
TEQ::BiquadTexts TEQ::AllPassTexts() {
    BiquadTexts texts;
    texts.fill("00");
    texts[1] = "80";
    return texts;
}

TEQ::WordTexts TEQ::ShowRegisterWord(const TConfigDataUnit& image, std::int32_t subAddress) {
    const std::uint8_t* bytes = image.GetBytes(subAddress);
    return {TwoHexDigits(bytes[0]), TwoHexDigits(bytes[1]), TwoHexDigits(bytes[2]), TwoHexDigits(bytes[3])};
}

// ---------------------------------------------------------------- gain

double TEQ::ParseGain(const std::string& text) {
    // Takes the longest number at the start of the text and ignores the rest: " 2.5dB" gives 2.5,
    // "-.5" gives -0.5, and a text without digits gives 0.
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && IsBlank(text[i])) ++i;
    const std::size_t start = i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < n && IsDigit(text[i])) ++i, ++digits;
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && IsDigit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return 0.0;
    // An exponent belongs to the number only when it has digits ("2e" is 2).
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < n && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < n && IsDigit(text[j])) {
            while (j < n && IsDigit(text[j])) ++j;
            i = j;
        }
    }
    return ParseDecimal(text.substr(start, i - start));
}

// The result is never 0, so callers may divide by it. A zero gain, which is also what unreadable
// text parses to, becomes 1.
double TEQ::LimitGain(double gain) {
    if (gain == 0.0) return 1.0;
    if (gain > kGainLimit) return kGainLimit;
    // Written as a negated comparison so that NaN is caught here too and does not reach the
    // division.
    if (!(gain >= -kGainLimit)) return -kGainLimit;
    return gain;
}

std::string TEQ::FormatFixed(double value) {
    // 32 characters hold ordinary values such as "0.500000"; a very large double needs over 300,
    // so the buffer doubles until the text fits. The decimal point is "." in every locale.
    std::string text(32, '\0');
    for (;;) {
        const auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed,
                                             6);
        if (ec == std::errc()) {
            text.resize(static_cast<std::size_t>(end - text.data()));
            return text;
        }
        text.resize(text.size() * 2);
    }
}

TEQ::GainWord TEQ::InverseGain(const std::string& gainText) {
    return EncodeGainWord(1.0 / LimitGain(ParseGain(gainText)));
}

// Computes 1 / (1 - 1/gain). A gain of 2 gives 1 / 0.5 = 2.000000 and a gain of -1 gives 1 / 2 =
// 0.500000.
TEQ::GainWord TEQ::GainScale(const std::string& gainText) {
    double s = 1.0 - 1.0 / LimitGain(ParseGain(gainText));
    // At a gain of 1 the difference is 0; using 1 instead avoids dividing by zero and gives a
    // scale of 1.000000.
    if (s == 0.0) s = 1.0;
    return EncodeGainWord(1.0 / s);
}

void TEQ::WriteGainWord(TConfigDataUnit& image, std::int32_t subAddress, const WordTexts& texts) {
    std::array<std::uint8_t, 4> bytes{};
    for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = HexCellByte(texts[k]);
    // The transfer takes its bytes from the cells' array, so it does not depend on the image,
    // which is updated afterwards.
    image.SendBytes(subAddress, bytes.data(), bytes.size());
    image.SetBytes(subAddress, bytes.data(), bytes.size());
}

// Returns a replacement only when the gain implied by the inverse is out of bounds: "0.2" means 5
// and gives "4", while "0.5" means 2 and gives nothing. The fixed texts must be kept in step with
// kGainLimit.
std::optional<std::string> TEQ::GainTextAfterRefresh(const std::string& inverseText) {
    const double inverse = ParseDecimal(inverseText);
    if (inverse == 0.0) return "1";
    const double gain = 1.0 / inverse;
    if (gain < -kGainLimit) return "-4";
    if (gain > kGainLimit) return "4";
    return std::nullopt;
}

void TEQ::StoreGainEnable(TConfigDataUnit& image, bool enable) {
    // Only the enable bit changes in the image, so the register is sent with its other bits as the
    // image holds them.
    image.UpdateWordBits(kGainEnableRegister, 1, kGainEnableMask, enable ? kGainEnableMask : 0);
    image.SendRegister(kGainEnableRegister);
}

// ---------------------------------------------------------------- EQ files

bool TEQ::ScanEqFiles(const std::string& directory) {
    eqFileNames.clear();
    for (std::string& name : FileNames(directory))
        if (IsEqFileName(name)) eqFileNames.push_back(std::move(name));
    std::sort(eqFileNames.begin(), eqFileNames.end(), NameLess);
    // Cutting the list after the sort keeps the same files on each run, whatever order the
    // directory lists them in.
    if (eqFileNames.size() > kMaxEqFiles) eqFileNames.resize(kMaxEqFiles);
    // Raising the case comes last because NameLess needs the original bytes to separate names that
    // differ only in case.
    for (std::string& name : eqFileNames) name = AsciiUpper(name);
    return !eqFileNames.empty();
}

std::string TEQ::ResolveEqFile(const std::string& directory, const std::string& name) {
    if (name.empty()) return {};
    std::string exact = JoinPath(directory, name);
    std::error_code ec;
    // A name containing a slash is taken as a path and gets no search by case, even if nothing
    // exists there.
    if (fs::exists(exact, ec) || name.find('/') != std::string::npos) return exact;
    const std::string wanted = AsciiUpper(name);
    std::vector<std::string> names = FileNames(directory);
    // Sorted by bytes so that the pick is repeatable: of "Flat.eq2740" and "flat.eq2740" the
    // capitalised one is found first.
    std::sort(names.begin(), names.end());
    for (const std::string& candidate : names)
        if (AsciiUpper(candidate) == wanted) return JoinPath(directory, candidate);
    // Nothing matched, so the caller gets the path as asked for and not an empty string; only an
    // empty name gives that.
    return exact;
}

void TEQ::LoadEqFile(TConfigDataUnit& image, const std::string& path) { image.SendConfigFile(path); }
