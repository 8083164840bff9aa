#include "model/WriteSequence.h"

#include <algorithm>
#include <sstream>

#include "model/ConfigDataUnit.h"
#include "model/RegisterBus.h"
#include "model/RegularFile.h"

namespace {

constexpr std::uint8_t kLoadControl = 0x0F;

// Hears, in their order, the writes the image's loader makes.
class TWriteRecorder final : public IRegisterBus {
public:
    void WriteRegisterBytes(std::uint8_t, std::uint8_t subAddress, std::int32_t count,
                            const std::uint8_t* bytes) override {
        TSequenceEntry e;
        e.subAddress = subAddress;
        e.bytes.assign(bytes, bytes + std::max(count, 0));
        writes.push_back(std::move(e));
    }
    void ReadRegisterBytes(std::uint8_t, std::uint8_t, std::int32_t, std::uint8_t*) override {}
    bool IsBusOk() const override { return true; }

    std::vector<TSequenceEntry> writes;
};

TWriteSequence Start(std::uint8_t deviceAddress, const TSequenceOptions& options, std::string source) {
    TWriteSequence s;
    s.address7 = static_cast<std::uint8_t>(deviceAddress >> 1);
    s.source = std::move(source);
    if (options.reset) s.entries.push_back({TSequenceEntry::Kind::Reset, 0, {}, 0});
    if (options.delayMs > 0) s.entries.push_back({TSequenceEntry::Kind::Delay, 0, {}, options.delayMs});
    return s;
}

}   // namespace

std::size_t TWriteSequence::WriteCount() const {
    return static_cast<std::size_t>(std::ranges::count(entries, TSequenceEntry::Kind::Write, &TSequenceEntry::kind));
}

TWriteSequence SequenceFromImage(const TConfigDataUnit& image, std::uint8_t deviceAddress,
                                 const TSequenceOptions& options, std::string source) {
    // Save As's text read back by Load's reader: the order, the byte counts
    // and the framing are theirs, not a second copy of them.
    std::stringstream saved;
    image.WriteConfigStream(saved);
    return SequenceFromConfig(image, saved, deviceAddress, options, std::move(source));
}

TWriteSequence SequenceFromConfig(const TConfigDataUnit& image, std::istream& config, std::uint8_t deviceAddress,
                                  const TSequenceOptions& options, std::string source) {
    TWriteSequence s = Start(deviceAddress, options, std::move(source));
    // A copy, so that the caller's image and its observers never see the
    // stores; its sends go to the recorder instead of a chip.
    TConfigDataUnit scratch = image;
    TWriteRecorder recorder;
    scratch.SetObserver(nullptr);
    scratch.SetFileExistsPrompt(nullptr);
    scratch.SetDeviceAddressSource(nullptr);
    scratch.HoldSends(false);
    scratch.SetBus(&recorder);
    scratch.LoadConfigStream(config);

    std::vector<TSequenceEntry>& w = recorder.writes;
    // A map that gives 0x0F no data bytes leaves the writes unframed (the
    // frame's empty writes are not kept).
    s.framed = w.size() >= 2 && w.front().subAddress == kLoadControl && w.back().subAddress == kLoadControl &&
               !w.front().bytes.empty();
    // The frame's two writes are the first and the last; a 0x0F write between
    // them is one Load makes and then overwrites.
    for (std::size_t i = 0; i < w.size(); ++i) {
        const bool frame = i == 0 || i + 1 == w.size();
        if (!frame && w[i].subAddress == kLoadControl) continue;
        if (w[i].bytes.empty()) continue;   // a register of no data bytes holds no configuration
        s.entries.push_back(std::move(w[i]));
    }
    return s;
}

std::string SequenceFromConfigText(const TConfigDataUnit& image, const std::string& fileName, const std::string& text,
                                   std::uint8_t deviceAddress, const TSequenceOptions& options,
                                   TWriteSequence& sequence) {
    if (const std::string binary = BinaryFileReason(text); !binary.empty())
        return "cannot read the configuration file " + fileName + ": " + binary;
    std::istringstream in(text);
    TWriteSequence made = SequenceFromConfig(image, in, deviceAddress, options, "the configuration file " + fileName);
    // Load's frame alone: the file named no register of the map.
    if (made.WriteCount() <= (made.framed ? 2u : 0u))
        return fileName + " holds no register line for a register of the map: nothing to export";
    sequence = std::move(made);
    return {};
}

TWriteSequence SequenceFromWrites(const std::vector<TRecordedWrite>& writes, std::uint8_t deviceAddress,
                                  bool gapsAsDelays, const TSequenceOptions& options, std::string source) {
    TWriteSequence s = Start(deviceAddress, options, std::move(source));
    for (std::size_t i = 0; i < writes.size(); ++i) {
        const TRecordedWrite& w = writes[i];
        if (w.bytes.empty()) continue;
        if (gapsAsDelays && i > 0) {
            const TRecordedWrite& p = writes[i - 1];
            const std::int64_t gapNs = w.timeNs - (p.timeNs + p.durationNs);
            const std::int64_t ms = (gapNs + 500'000) / 1'000'000;
            const auto wait = static_cast<std::uint32_t>(std::min<std::int64_t>(ms, UINT32_MAX));
            if (gapNs > 0 && ms > 0) s.entries.push_back({TSequenceEntry::Kind::Delay, 0, {}, wait});
        }
        s.entries.push_back({TSequenceEntry::Kind::Write, w.subAddress, w.bytes, 0});
    }
    return s;
}
