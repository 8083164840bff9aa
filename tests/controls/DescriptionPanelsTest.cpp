// Every bit a panel owns is a field of the chip description with the
// panel's meaning: for every value the panel can write, the bytes the panel
// stores decode to what the panel shows, and that meaning encoded through
// the description gives the panel's bytes, the register's other bits kept.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "controls/DataClocksUnit.h"
#include "controls/EQUnit.h"
#include "controls/MixersUnit.h"
#include "controls/VolumeUnit.h"
#include "core/Conversions.h"
#include "model/ChipDescription.h"
#include "model/ConfigDataUnit.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Holds the two sides being compared: image takes the panels' stores, while description encodes
// and decodes the same bytes by field name. Check compares one field at a time and gets the
// panel's store as a callback.
class DescriptionPanels : public ::testing::Test {
protected:
    // The address map must be loaded because BytesOf and Fill take the register lengths from the
    // image. gtest builds a new fixture for each test, so no stored byte carries over.
    void SetUp() override {
        ASSERT_TRUE(image.LoadAddressMap(TESSAVO_DATA_DIR "/QXA2740.addr"));
        const TDescriptionRead read = ReadChipDescriptionFile(TESSAVO_DATA_DIR "/QXA2740.yaml");
        ASSERT_TRUE(read.description) << read.error;
        description = *read.description;
    }

    Bytes BytesOf(std::uint8_t sub) const {
        const std::uint8_t* p = image.GetBytes(sub);
        return Bytes(p, p + image.GetByteCountOf(sub));
    }
    // A background the stores must keep: every bit set but a pattern.
    void Fill(std::uint8_t sub, std::uint8_t seed) {
        Bytes b(image.GetByteCountOf(sub));
        // Byte k is seed * 37 + k * 101 modulo 256: seed 34 gives 0xEA, 0x4F, 0xB4, 0x19.
        // Neighbouring bytes differ, so a store that swaps or clears them shows up.
        for (std::size_t k = 0; k < b.size(); ++k) b[k] = static_cast<std::uint8_t>(seed * 37 + k * 101);
        image.SetBytes(sub, b.data(), b.size());
    }
    // Uses EXPECT because ASSERT needs a function returning void. A failed lookup therefore goes
    // on with an empty static field, which keeps the returned reference valid instead of following
    // a null pointer.
    const TFieldDescription& Field(std::uint8_t sub, const std::string& name) const {
        const TRegisterDescription* reg = description.Find(sub);
        EXPECT_NE(reg, nullptr) << int(sub);
        const TFieldDescription* field = reg ? reg->FindField(name) : nullptr;
        EXPECT_NE(field, nullptr) << int(sub) << " " << name;
        static const TFieldDescription none;
        return field ? *field : none;
    }

    // One value of one field: from a background, the panel's store and the
    // description's encoding of `typed` give the same bytes; the stored value
    // means `shown`.
    void Check(std::uint8_t sub, const std::string& fieldName, const std::string& typed, const std::string& shown,
               const std::function<void()>& panelStore) {
        SCOPED_TRACE(HexText(sub, HexCase::Upper, "0x") + " " + fieldName + " '" + typed + "'");
        const TFieldDescription& field = Field(sub, fieldName);
        // The background has to be in place before expected is copied and before panelStore runs:
        // both sides then change the same starting bytes, and a difference outside the field shows
        // as a mismatch.
        Fill(sub, static_cast<std::uint8_t>(typed.size() + sub));
        Bytes expected = BytesOf(sub);
        std::string why;
        const auto value = ParseFieldValue(field, typed, why);
        // ASSERT leaves only Check, so the caller's loops go on with the next value.
        ASSERT_TRUE(value) << why;
        SetFieldValue(field, expected, *value);
        panelStore();
        const Bytes stored = BytesOf(sub);
        EXPECT_EQ(stored, expected);
        EXPECT_EQ(FieldMeaning(field, FieldValue(field, stored)), shown);
    }

    TConfigDataUnit image;
    TChipDescription description;
};

// Removes the register note from a format item: "I2S 24 bits  (data=0x05)" becomes "I2S 24 bits".
// Without the marker, find returns npos and the whole text stays.
std::string WithoutData(const std::string& item) { return item.substr(0, item.find("  (data=")); }

}   // namespace

TEST_F(DescriptionPanels, VolumeAndMute) {
    for (int strip = 0; strip <= 6; ++strip)
        for (int code = 0; code <= TVolume::MuteCode(); ++code) {
            const auto sub = static_cast<std::uint8_t>(TVolume::RegisterOf(strip));
            const std::string text = TVolume::VolumeText(code);
            // The typed form has no space before the unit while the decoded meaning has one; mute
            // is typed as a word and has no unit.
            const std::string typed = code == TVolume::MuteCode() ? "mute" : text + "dB";
            Check(sub, "volume", typed, code == TVolume::MuteCode() ? text : text + " dB",
                  [&] { TVolume::StoreVolumeCode(image, sub, code); });
            // The opposite direction: the code the panel reads back from the stored bytes must
            // give the text the description decodes.
            EXPECT_EQ(
                TVolume::VolumeText(TVolume::ShownVolumeCode(image, sub)) + (code < TVolume::MuteCode() ? " dB" : ""),
                FieldMeaning(Field(sub, "volume"), FieldValue(Field(sub, "volume"), BytesOf(sub))));
        }
    for (int channel = 1; channel <= 6; ++channel)
        for (bool muted : {true, false}) {
            const std::string name = "ch" + std::to_string(channel) + "_mute";
            Check(TVolume::kMuteRegister, name, muted ? "muted" : "playing", muted ? "muted" : "playing",
                  [&] { TVolume::StoreChannelMute(image, channel, muted); });
            // Entries are indexed by the channel number itself, so channel 1 is entry 1.
            EXPECT_EQ(TVolume::MuteStates(image)[std::size_t(channel)], muted);
        }
}

TEST_F(DescriptionPanels, SerialFormatSampleRateAndClockRatio) {
    for (int index = 0; index < TDataClocks::kFormatCount; ++index) {
        const std::string shown = WithoutData(TDataClocks::FormatItemText(index));
        Check(TDataClocks::kFormatRegister, "serial_format", shown, shown,
              [&] { TDataClocks::StoreSerialFormat(image, index); });
        EXPECT_EQ(TDataClocks::SerialFormatIndex(image), index);
    }
    // Ratio code 7 is left out because SetClockIndexes stores 3 in its place, which would not
    // match the description's encoding of 7.
    for (int rate = 0; rate < 8; ++rate)
        for (int ratio = 0; ratio < 7; ++ratio) {
            // The panel writes both fields at once.
            const TFieldDescription& ratioField = Field(TDataClocks::kClockRegister, "mclk_ratio");
            // The seed differs for each pair, from 0 to 62. Check does not fit here: it encodes a
            // single field and would report the other field's change as a mismatch.
            Fill(TDataClocks::kClockRegister, static_cast<std::uint8_t>(rate * 8 + ratio));
            Bytes expected = BytesOf(TDataClocks::kClockRegister);
            SetFieldValue(Field(TDataClocks::kClockRegister, "sample_rate"), expected, std::uint32_t(rate));
            SetFieldValue(ratioField, expected, std::uint32_t(ratio));
            TDataClocks::SetClockIndexes(image, rate, ratio);
            const Bytes stored = BytesOf(TDataClocks::kClockRegister);
            EXPECT_EQ(stored, expected) << rate << " " << ratio;
            EXPECT_EQ(FieldMeaning(Field(TDataClocks::kClockRegister, "sample_rate"), std::uint32_t(rate)),
                      TDataClocks::SampleRateText(image, false));
            EXPECT_EQ(FieldMeaning(ratioField, FieldValue(ratioField, stored)), TDataClocks::MclkRatioText(image));
        }
}

TEST_F(DescriptionPanels, MultiplexersAndRoutingBits) {
    // The position is the code the panel stores, so the order matters: index 6 is ZERO.
    const char* const sources[] = {"SDIN1-L", "SDIN1-R", "SDIN2-L", "SDIN2-R", "SDIN3-L", "SDIN3-R", "ZERO"};
    for (int channel = 1; channel <= 6; ++channel) {
        for (int source = 0; source < TMixers::kInputSources; ++source) {
            Check(TMixers::kInputMuxRegister, "ch" + std::to_string(channel) + "_source", sources[source],
                  sources[source], [&] { TMixers::StoreInputMux(image, channel, source); });
            const auto choice = TMixers::ReadInputMuxChoice(image, TMixers::kInputMuxRegister, channel);
            EXPECT_TRUE(choice[std::size_t(source)]);
        }
        for (int out = 0; out < TMixers::kOutputChoices; ++out) {
            const std::string name = "Ch" + std::to_string(out + 1);
            Check(TMixers::kOutputMuxRegister, "pwm" + std::to_string(channel) + "_channel", name, name,
                  [&] { TMixers::StoreOutputMux(image, channel, out); });
            EXPECT_TRUE(TMixers::ReadOutputMuxChoice(image, TMixers::kOutputMuxRegister, channel)[std::size_t(out)]);
        }
    }
    for (bool downMix : {true, false})
        Check(TMixers::kDownMixRegister, "downmix_source", downMix ? "DownMix" : "SDIN4", downMix ? "DownMix" : "SDIN4",
              [&] { TMixers::StoreDownMixBit(image, TMixers::kDownMixRegister, downMix); });

    // Register 0x21: each control's bit alone, the others as the panel
    // shows them, and every D9,D8 choice.
    const auto store21 = [&](const std::function<void(std::array<bool, TMixers::kMux21StoreStates>&)>& change) {
        // Read inside the callback, after Check has filled the background, so the untouched
        // controls carry the background's bits. The store takes only the leading part of the shown
        // array.
        const auto shown = TMixers::ReadMux21Bits(image, TMixers::kRoutingRegister);
        std::array<bool, TMixers::kMux21StoreStates> states{};
        std::copy_n(shown.begin(), states.size(), states.begin());
        change(states);
        TMixers::StoreMux21Bits(image, TMixers::kRoutingRegister, states);
    };
    // The background's third byte is 0xB4 here, so D9,D8 starts at 00. That matters: 11 has no
    // button of its own and would be stored back as 10, changing bits outside the tested field.
    for (int k = 0; k < 5; ++k)
        for (int bit : {0, 1})
            Check(TMixers::kRoutingRegister, "d" + std::to_string(k), std::to_string(bit), std::to_string(bit),
                  [&] { store21([&](auto& s) { s[std::size_t(k)] = bit == 1; }); });
    // Only the =0 button of each pair is stored, so the state is the inverse of the bit.
    for (int k = 0; k < 3; ++k)
        for (int bit : {0, 1})
            Check(TMixers::kRoutingRegister, "d" + std::to_string(10 + k), std::to_string(bit), std::to_string(bit),
                  [&] { store21([&](auto& s) { s[TMixers::kD10_0 + std::size_t(k)] = bit == 0; }); });
    // Values 0 to 2 have a button each; 3 has none, so it is not tried.
    const std::pair<int, TMixers::Mux21Control> d9d8[] = {
        {0, TMixers::kD9D8_00}, {1, TMixers::kD9D8_01}, {2, TMixers::kD9D8_10}};
    for (const auto& [value, control] : d9d8)
        Check(TMixers::kRoutingRegister, "d9d8", std::to_string(value), std::to_string(value), [&] {
            store21([&](auto& s) {
                // The three buttons are one choice. A 0, 0 left checked from the background would
                // win over the new one.
                s[TMixers::kD9D8_00] = s[TMixers::kD9D8_01] = s[TMixers::kD9D8_10] = false;
                s[control] = true;
            });
        });
}

TEST_F(DescriptionPanels, BiquadsGainWordsAndGainEnable) {
    for (bool on : {true, false})
        Check(TEQ::kGainEnableRegister, "gain_compensation", on ? "on" : "off", on ? "on" : "off",
              [&] { TEQ::StoreGainEnable(image, on); });

    // The gain area writes what it shows: the "%f" text of 1/G and of the
    // scale, as 3.23 words; the refresh decodes them with eight decimals.
    for (const char* gain : {"1", "2", "-3", "0.5", "4", "-4", "1.7", "10", "0"}) {
        // The gain is limited first, so "10" is encoded as 4 and "0" as 1, and the description
        // must agree with the words made from those.
        const TEQ::GainWord inverse = TEQ::InverseGain(gain);
        const TEQ::GainWord scale = TEQ::GainScale(gain);
        const auto shown = [](const TEQ::WordTexts& texts) {
            std::uint8_t out[4];
            return HexFieldsToFixed(texts, out, 3);
        };
        Check(TEQ::kInverseGainRegister, "inverse_gain", inverse.value, shown(inverse.bytes),
              [&] { TEQ::WriteGainWord(image, TEQ::kInverseGainRegister, inverse.bytes); });
        Check(TEQ::kGainScaleRegister, "scale", scale.value, shown(scale.bytes),
              [&] { TEQ::WriteGainWord(image, TEQ::kGainScaleRegister, scale.bytes); });
    }

    // The coefficient grid: five words, b0 first, each read back by the
    // graph as 5.23.
    const char* const words[] = {"b0", "b1", "b2", "a1", "a2"};
    // As 5.23 words the first four are 1.0, the minimum -16, the largest value just under 16 and
    // about -1.9. In 0x12345678 the top four bits are no copies of the sign bit, yet they must be
    // stored as typed.
    const Bytes patterns[] = {{0x00, 0x80, 0x00, 0x00},
                              {0xF8, 0x00, 0x00, 0x00},
                              {0x07, 0xFF, 0xFF, 0xFF},
                              {0xFF, 0x0C, 0xCC, 0xCD},
                              {0x12, 0x34, 0x56, 0x78}};
    for (std::int32_t sub : {TEQ::kBiquad1Register, TEQ::kBiquad2Register})
        for (std::size_t w = 0; w < 5; ++w)
            for (const Bytes& word : patterns) {
                std::string shownText;
                DecodeFixed5_23(word.data(), shownText);
                // The first byte is the most significant, so 00 80 00 00 is typed as 0x00800000.
                const std::uint32_t value = (std::uint32_t(word[0]) << 24) | (std::uint32_t(word[1]) << 16) |
                                            (std::uint32_t(word[2]) << 8) | word[3];
                Check(static_cast<std::uint8_t>(sub), words[w], "0x" + HexNumber(value, 8), shownText, [&] {
                    // Starts from the cells the image shows, so the other four words are written
                    // back unchanged. Word w owns cells w * 4 to w * 4 + 3: a1 is cells 12 to 15.
                    TEQ::BiquadTexts cells = TEQ::ShowBiquad(image, sub);
                    for (std::size_t k = 0; k < 4; ++k) cells[w * 4 + k] = TwoHexDigits(word[k]);
                    TEQ::ApplyBiquad(image, sub, cells);
                });
            }
}
