// The export of a configuration file over a register map, both arbitrary
// (the map first, a NUL, then the file): every format is written, names and
// file names never end a comment early, the JSON reads back to the same
// writes, and the configuration file reads back to them too.
#include <nlohmann/json.hpp>

#include "FuzzSupport.h"
#include "core/Conversions.h"
#include "model/SequenceFormats.h"
#include "model/WriteSequence.h"

namespace {

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

}   // namespace

extern "C" FUZZ_ORACLE int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    if (split == std::string::npos) return 0;
    TConfigDataUnit image;
    std::istringstream map(input.substr(0, split));
    image.LoadAddressMapStream(map);
    const std::string config = input.substr(split + 1);
    const TSequenceOptions options{true, static_cast<std::uint32_t>(1 + size % 70000)};   // one or two C records
    TWriteSequence s;
    // The file's own text as its name: what a comment must hold safely.
    if (!SequenceFromConfigText(image, config.substr(0, 80), config, 0x36, options, s).empty()) return 0;

    const std::string c = SequenceText(TExportFormat::C, s, image);
    FUZZ_CHECK(Count(c, "/*") == Count(c, "*/"));
    const std::string script = SequenceText(TExportFormat::I2cTransfer, s, image);
    FUZZ_CHECK(Count(script, "\ni2ctransfer -y \"$BUS\" w") == s.WriteCount());
    std::istringstream lines(script);
    for (std::string line; std::getline(lines, line);)
        FUZZ_CHECK(line.empty() || line[0] == '#' || line[0] == ' ' || line.starts_with("i2ctransfer") ||
                   line.starts_with("set -e") || line.starts_with("BUS=") || line.starts_with("if ") ||
                   line.starts_with("fi") || line.starts_with("}") || line.starts_with("reset_pulse") ||
                   line.starts_with("sleep "));

    const auto doc = nlohmann::json::parse(SequenceText(TExportFormat::Json, s, image));
    std::size_t write = 0;
    for (const TSequenceEntry& e : s.entries) {
        if (e.kind != TSequenceEntry::Kind::Write) continue;
        const auto& j = doc.at("entries").at(write + 2);   // after the reset and the wait
        FUZZ_CHECK(j.at("sub_address") == HexText(e.subAddress, HexCase::Lower, "0x"));
        FUZZ_CHECK(j.at("bytes") == HexText(e.bytes));
        ++write;
    }

    std::istringstream cfg(SequenceText(TExportFormat::Cfg, s, image));
    const TWriteSequence again = SequenceFromConfig(image, cfg, 0x36, options, "again");
    FUZZ_CHECK(again.entries.size() == s.entries.size());
    for (std::size_t i = 0; i < s.entries.size(); ++i) {
        FUZZ_CHECK(again.entries[i].subAddress == s.entries[i].subAddress);
        FUZZ_CHECK(again.entries[i].bytes == s.entries[i].bytes);
    }
    return 0;
}
