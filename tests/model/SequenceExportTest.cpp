/*
 * Checks how write sequences are built and how they are turned into text. The image, a
 * configuration text or recorded bus writes each yield an ordered list of reset, delay and write
 * entries, with a 7-bit address and a flag telling whether writes to 0x0F frame the list.
 * SequenceText renders that list as a C header, a shell script, JSON or a configuration file, and
 * takes register names from the map. Entries are compared through Describe, texts by their exact
 * content, and the configuration text is also read back to show that it gives the same writes.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "core/Conversions.h"

#include "model/ModelTestSupport.h"
#include "model/SequenceFormats.h"
#include "model/WriteSequence.h"

namespace {

using Kind = TSequenceEntry::Kind;

// A map of the cases that matter: registers Save As leaves out (0x00, 0x27),
// the load register 0x0F, and registers of one, two and four bytes.
constexpr const char* kMap =
    "#0 00 1 !Clock Control Register\n"
    "#7 07 1 !Master Volume\n"
    "#14 0E 2 !Volume Configuration Register\n"
    "#15 0F 2 !Configuration Load Register\n"
    "#38 26 4 !Biquad 2 b0\n"
    "#39 27 1 !Spare Register\n";

// Gives each test the map above with a value in every register. The map must load before the first
// Store, because setting bytes at an unmapped sub-address changes nothing.
struct SequenceExport : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(LoadMapText(image, kMap));
        image.SetBus(&bus);
        Store(0x00, {0x55});
        Store(0x07, {0x12});
        Store(0x0E, {0x01, 0x02});
        // These bytes must not turn up in a sequence: the frame writes its own values to 0x0F, ff
        // ff at the start and 00 00 at the end.
        Store(0x0F, {0x33, 0x44});
        Store(0x26, {0x00, 0x80, 0x01, 0x02});
        // Like 0x55 in 0x00, a value whose presence in the image's sequence would show that a
        // left-out register got through.
        Store(0x27, {0x99});
    }
    // Passes the vector's own length, so no more than its bytes are copied.
    void Store(std::uint8_t sub, std::vector<std::uint8_t> bytes) { image.SetBytes(sub, bytes.data(), bytes.size()); }

    TConfigDataUnit image;
    RecordingBus bus;
};

// W, D and R build expected entries. Members that a kind doesn't use stay zero or empty, and
// Describe leaves them out of the comparison.
TSequenceEntry W(std::uint8_t sub, std::vector<std::uint8_t> bytes) { return {Kind::Write, sub, std::move(bytes), 0}; }
TSequenceEntry D(std::uint32_t ms) { return {Kind::Delay, 0, {}, ms}; }
TSequenceEntry R() { return {Kind::Reset, 0, {}, 0}; }

// Turns a sequence into one line of text, so that a failed comparison shows both lists in readable
// form. A write of 0x12 to 0x07 becomes "07: 12; ".
std::string Describe(const std::vector<TSequenceEntry>& entries) {
    std::ostringstream s;
    for (const TSequenceEntry& e : entries) {
        if (e.kind == Kind::Reset) s << "reset; ";
        if (e.kind == Kind::Delay) s << "delay " << e.delayMs << "; ";
        if (e.kind == Kind::Write) s << HexText(e.subAddress) << ": " << HexText(e.bytes) << "; ";
    }
    return s.str();
}

}   // namespace

// The image's sequence is File > Load of Save As's text: 0x0F framing, the
// saved registers in map order with their byte counts, no 0x0F between;
// a configuration file keeps its own order, and Q lines send nothing.
TEST_F(SequenceExport, SourcesGiveLoadsWritesInOrder) {
    // The rows with a configuration text show how it differs from the image as a source. "X0f 12
    // 34" is dropped in favour of the frame, while "X00 07" is kept, though the image's sequence
    // leaves 0x00 out.
    struct Case {
        const char* name;
        std::string config;   // empty: the image
        TSequenceOptions options;
        std::vector<TSequenceEntry> expected;
    };
    // clang-format off
    const Case cases[] = {
        {"image", "", {}, {W(0x0F, {0xff, 0xff}), W(0x07, {0x12}), W(0x0E, {0x01, 0x02}),
                           W(0x26, {0x00, 0x80, 0x01, 0x02}), W(0x0F, {0x00, 0x00})}},
        {"image, reset and wait", "", {true, 5}, {R(), D(5), W(0x0F, {0xff, 0xff}), W(0x07, {0x12}),
                           W(0x0E, {0x01, 0x02}), W(0x26, {0x00, 0x80, 0x01, 0x02}), W(0x0F, {0x00, 0x00})}},
        {"wait without reset", "X07 01 \r\n", {false, 20}, {D(20), W(0x0F, {0xff, 0xff}), W(0x07, {0x01}),
                           W(0x0F, {0x00, 0x00})}},
        {"file order, 0x0F line, Q line, unsaved register", "X26 0a 0b 0c 0d\r\nX0f 12 34\r\nQ1 01 02\r\nX00 07\r\nX07 3c\r\n",
                           {}, {W(0x0F, {0xff, 0xff}), W(0x26, {0x0a, 0x0b, 0x0c, 0x0d}), W(0x00, {0x07}),
                           W(0x07, {0x3c}), W(0x0F, {0x00, 0x00})}},
        {"no register line", "! nothing\r\n", {}, {W(0x0F, {0xff, 0xff}), W(0x0F, {0x00, 0x00})}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream config(c.config);
        const TWriteSequence s = c.config.empty() ? SequenceFromImage(image, 0x36, c.options)
                                                  : SequenceFromConfig(image, config, 0x36, c.options, "a file");
        EXPECT_EQ(Describe(s.entries), Describe(c.expected));
        // The 8-bit form 0x36 loses its lowest bit: 0x36 >> 1 is 0x1B.
        EXPECT_EQ(s.address7, 0x1B);
        EXPECT_TRUE(s.framed);
    }
    // Built on a copy: the image and its bus saw nothing.
    EXPECT_TRUE(bus.transfers.empty());
    // The frame's ff ff and 00 00 never reached this image's 0x0F, which still holds what SetUp
    // stored.
    EXPECT_EQ(HexText(std::span<const std::uint8_t>(image.GetBytes(0x0F), 2)), "33 44");
}

TEST(SequenceFromWrites, RecordedOrderAndGapsAsDelays) {
    // Each row is sub-address, bytes, start and duration, both in nanoseconds. A gap runs from the
    // end of one write to the start of the next: 10.9 ms less 0.4 ms is 10.5 ms, which rounds to
    // 11. The third write starts at 11.4 ms, 0.4 ms after the second ended at 11.0, and that
    // rounds to no delay at all.
    const std::vector<TRecordedWrite> writes = {
        {0x26, {1, 2, 3, 4}, 0, 400'000},
        {0x07, {0x12}, 10'900'000, 100'000},   // 10.5 ms after the first ended
        {0x26, {5, 6, 7, 8}, 11'400'000, 0},   // 0.4 ms: no wait
        {0x00, {0x01}, 2'011'400'000, 0},      // 2 s
    };
    // With the third argument false the gaps are dropped and just the writes remain, in recorded
    // order.
    EXPECT_EQ(Describe(SequenceFromWrites(writes, 0x36, false, {}, "capture").entries),
              "26: 01 02 03 04; 07: 12; 26: 05 06 07 08; 00: 01; ");
    // The reset option puts a reset in front, and its wait of 0 adds no delay entry.
    const TWriteSequence s = SequenceFromWrites(writes, 0x34, true, {true, 0}, "capture");
    EXPECT_EQ(Describe(s.entries), "reset; 26: 01 02 03 04; delay 11; 07: 12; 26: 05 06 07 08; delay 2000; 00: 01; ");
    // Recorded writes are taken as they came, with no 0x0F frame put around them.
    EXPECT_FALSE(s.framed);
    EXPECT_EQ(s.address7, 0x1A);
}

// One image, one text per format: what a firmware engineer, a board's
// start-up script and a test bench receive. The C header's walker is proven
// by compiling it (the replay tests); here its table and #defines.
TEST_F(SequenceExport, EachFormatsText) {
    // The wait of 1500 ms takes a different shape in each format: 0x05, 0xdc in the C table (5 *
    // 256 + 220), "sleep 1.5" in the script, a number in the JSON and a comment in the
    // configuration file.
    const TWriteSequence s = SequenceFromImage(image, 0x36, {true, 1500}, "the register image");
    // Gives the expected text the CR LF line ends of the configuration format. The insertion moves
    // the line feed to at + 1, so the search goes on from at + 2; from at + 1 it would find the
    // same line feed again and never finish.
    const auto crlf = [](std::string text) {
        for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2))
            text.insert(at, 1, '\r');
        return text;
    };
    const std::string c = SequenceText(TExportFormat::C, s, image);
    const std::size_t from = c.find("#define QXA2740_I2C_ADDR7"), to = c.find("};\n");
    // These have to stop the test, since substr throws when its start is npos.
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    // The #defines cover the whole map, so 0x00 and 0x27 are named although the table doesn't
    // write them. In the table, register entries are sub-address, length and bytes. Delay and
    // reset have length 0, which keeps their codes 0x00 and 0x01 apart from registers with those
    // sub-addresses.
    EXPECT_EQ(c.substr(from, to + 3 - from), R"__(#define QXA2740_I2C_ADDR7                            0x1bu
#define QXA2740_SEQ_DELAY                            0x00u
#define QXA2740_SEQ_RESET                            0x01u
#define QXA2740_SEQ_MAX_LEN                          4u

/* Registers: sub-address, and byte count (_LEN). */
#define QXA2740_REG_CLOCK_CONTROL_REGISTER           0x00u
#define QXA2740_REG_CLOCK_CONTROL_REGISTER_LEN       1u
#define QXA2740_REG_MASTER_VOLUME                    0x07u
#define QXA2740_REG_MASTER_VOLUME_LEN                1u
#define QXA2740_REG_VOLUME_CONFIGURATION_REGISTER    0x0eu
#define QXA2740_REG_VOLUME_CONFIGURATION_REGISTER_LEN 2u
#define QXA2740_REG_CONFIGURATION_LOAD_REGISTER      0x0fu
#define QXA2740_REG_CONFIGURATION_LOAD_REGISTER_LEN  2u
#define QXA2740_REG_BIQUAD_2_B0                      0x26u
#define QXA2740_REG_BIQUAD_2_B0_LEN                  4u
#define QXA2740_REG_SPARE_REGISTER                   0x27u
#define QXA2740_REG_SPARE_REGISTER_LEN               1u

static const uint8_t qxa2740_sequence[] = {
    QXA2740_SEQ_RESET, 0,
    QXA2740_SEQ_DELAY, 0, 0x05, 0xdc, /* 1500 ms */
    /* Configuration Load Register */
    0x0f, 2, 0xff, 0xff,
    /* Master Volume */
    0x07, 1, 0x12,
    /* Volume Configuration Register */
    0x0e, 2, 0x01, 0x02,
    /* Biquad 2 b0 */
    0x26, 4, 0x00, 0x80, 0x01, 0x02,
    /* Configuration Load Register */
    0x0f, 2, 0x00, 0x00,
};
)__");
    // Five writes are the three saved registers and the two that frame them.
    EXPECT_TRUE(c.starts_with(
        "/*\n * QXA2740 configuration, exported by Tessavo.\n * Holds 5 register writes, a reset pulse and 1 wait"));
    // The number after w counts the sub-address as well: the two bytes of 0x0f go out as w3, the
    // four of 0x26 as w5.
    EXPECT_EQ(SequenceText(TExportFormat::I2cTransfer, s, image), R"__(#!/bin/sh
# QXA2740 configuration, exported by Tessavo.
# Holds 5 register writes, a reset pulse and 1 wait, in order, from the register image,
# for the chip at I2C address 0x1b (7-bit; 0x36 in 8-bit form).
# Each write is one I2C write: the sub-address, then the register's bytes,
# most significant byte first, as many as the register has.
# The first write sets register 0x0f (configuration load) to all ones, the
# last clears it, and 0x0f is not written in between. Start from a chip just
# out of reset.
#
# Usage: sh THIS_FILE BUS, BUS the I2C bus number i2cdetect -l lists (1 for
# /dev/i2c-1). Needs i2c-tools; stops at the first write that fails.
# Waits use sleep with fractions of a second, as GNU and busybox sleep take them.
# The reset pulse runs the command in RESET, for example
#   RESET='gpioset -m time -u 1000 gpiochip0 17=0' sh THIS_FILE 1
set -e
BUS=${1:?usage: sh $0 BUS (the I2C bus number, as i2cdetect -l lists it)}
# A controller that offers SMBus only (i2cdetect -F: "I2C  no") refuses
# i2ctransfer; there each write goes as an SMBus I2C block write, the same
# bytes on the wire, 32 data bytes at most.
if ! i2cdetect -F "$BUS" | grep -q '^I2C  *yes$'; then
  i2ctransfer() {
    shift 2
    addr=${1#*@}
    shift
    i2cset -y "$BUS" "$addr" "$@" i
  }
fi
reset_pulse() {
  if [ -z "${RESET:-}" ]; then
    echo "$0: set RESET to the command that pulses the chip's reset line" >&2
    exit 2
  fi
  eval "$RESET"
}
reset_pulse
sleep 1.5
i2ctransfer -y "$BUS" w3@0x1b 0x0f 0xff 0xff
i2ctransfer -y "$BUS" w2@0x1b 0x07 0x12
i2ctransfer -y "$BUS" w3@0x1b 0x0e 0x01 0x02
i2ctransfer -y "$BUS" w5@0x1b 0x26 0x00 0x80 0x01 0x02
i2ctransfer -y "$BUS" w3@0x1b 0x0f 0x00 0x00
)__");
    // JSON has no comments, so the heading becomes a string member. Unlike in the configuration
    // file, the frame's writes are entries like the others, and "framed" tells a reader that they
    // are there.
    EXPECT_EQ(SequenceText(TExportFormat::Json, s, image), R"__({
  "comment": "QXA2740 configuration, exported by Tessavo. Holds 5 register writes, a reset pulse and 1 wait, in order, from the register image, for the chip at I2C address 0x1b (7-bit; 0x36 in 8-bit form). Each write is one I2C write: the sub-address, then the register's bytes, most significant byte first, as many as the register has. The first write sets register 0x0f (configuration load) to all ones, the last clears it, and 0x0f is not written in between. Start from a chip just out of reset. Entries: write (sub_address, bytes), delay (ms), reset.",
  "chip": "QXA2740",
  "address": "0x1b",
  "source": "the register image",
  "framed": true,
  "entries": [
    {
      "kind": "reset"
    },
    {
      "kind": "delay",
      "ms": 1500
    },
    {
      "kind": "write",
      "sub_address": "0x0f",
      "name": "Configuration Load Register",
      "bytes": "ff ff"
    },
    {
      "kind": "write",
      "sub_address": "0x07",
      "name": "Master Volume",
      "bytes": "12"
    },
    {
      "kind": "write",
      "sub_address": "0x0e",
      "name": "Volume Configuration Register",
      "bytes": "01 02"
    },
    {
      "kind": "write",
      "sub_address": "0x26",
      "name": "Biquad 2 b0",
      "bytes": "00 80 01 02"
    },
    {
      "kind": "write",
      "sub_address": "0x0f",
      "name": "Configuration Load Register",
      "bytes": "00 00"
    }
  ]
}
)__");
    // Three of the five writes appear as X lines, and the reset and the wait are comments with no
    // effect on loading. This is the one format here with CR LF line ends, hence crlf.
    EXPECT_EQ(SequenceText(TExportFormat::Cfg, s, image), crlf(R"__(// QXA2740 configuration, exported by Tessavo.
// Holds 5 register writes, a reset pulse and 1 wait, in order, from the register image,
// for the chip at I2C address 0x1b (7-bit; 0x36 in 8-bit form).
// Each write is one I2C write: the sub-address, then the register's bytes,
// most significant byte first, as many as the register has.
// The first write sets register 0x0f (configuration load) to all ones, the
// last clears it, and 0x0f is not written in between. Start from a chip just
// out of reset.
// Load it with File > Load or tessavo-cli load, which set and clear 0x0f
// themselves: the frame's writes are not among the lines below.
// (reset pulse)
// (wait 1500 ms)
!Master Volume
X07 12 
!Volume Configuration Register
X0e 01 02 
!Biquad 2 b0
X26 00 80 01 02 
)__"));
}

// A file name can hold line ends and "*/": none may end a comment early,
// where the rest would run (the script), compile (the header) or load (the
// configuration file, whose reader skips only so much of a comment).
TEST_F(SequenceExport, SourceTextStaysInsideTheHeaderComment) {
    const std::string source = "/tmp/a\nrm -rf ~ */ int x; /* \r\nX07 ff " + std::string(300, 'X');
    const TWriteSequence s = SequenceFromImage(image, 0x36, {}, source);
    for (const TExportFormat f : {TExportFormat::C, TExportFormat::I2cTransfer, TExportFormat::Cfg}) {
        SCOPED_TRACE(ExportFormatName(f));
        const std::string text = SequenceText(f, s, image);
        // The words may stay in the comment; what must not happen is that they begin a line of
        // their own.
        EXPECT_EQ(text.find("\nrm -rf"), std::string::npos);
        EXPECT_EQ(text.find("*/ int x"), std::string::npos);
        EXPECT_EQ(text.find("x; /* "), std::string::npos);
    }
    // The configuration file reads back to the same writes.
    std::istringstream cfg(SequenceText(TExportFormat::Cfg, s, image));
    // Had "X07 ff" from the source text been loaded, 07: ff would show up here as an extra write.
    // With default options there is no reset or wait to lose on the way.
    EXPECT_EQ(Describe(SequenceFromConfig(image, cfg, 0x36, {}, "again").entries), Describe(s.entries));
}

// Registers are named from the map, a taken or empty name by its
// sub-address; the chip description's fields, when given, add masks and shifts.
TEST(SequenceFormats, CHeaderNamesAndFields) {
    TConfigDataUnit image;
    // "Master Volume" and "master-volume" both become MASTER_VOLUME, so the second gets _AT_08
    // added. "--" leaves no usable characters, and the name is AT_1A alone.
    ASSERT_TRUE(LoadMapText(image, "#7 07 1 !Master Volume\n#8 08 1 !master-volume\n#9 1A 1 !--\n"));
    const TWriteSequence s = SequenceFromImage(image, 0x36, {});
    TExportOptions options;
    // Asked by sub-address; an empty list means the register gets no field #defines.
    options.fields = [](std::uint8_t sub) {
        return sub == 0x07 ? std::vector<TRegisterField>{{"Mute", 0x80, 7}, {"level code", 0x7F, 0}}
                           : std::vector<TRegisterField>{};
    };
    const std::string c = SequenceText(TExportFormat::C, s, image, options);
    for (const char* line : {"#define QXA2740_REG_MASTER_VOLUME                    0x07u\n",
                             "#define QXA2740_REG_MASTER_VOLUME_AT_08              0x08u\n",
                             "#define QXA2740_REG_AT_1A                            0x1au\n",
                             "#define QXA2740_REG_MASTER_VOLUME_MUTE_MASK          0x80u\n",
                             "#define QXA2740_REG_MASTER_VOLUME_MUTE_SHIFT         7u\n",
                             "#define QXA2740_REG_MASTER_VOLUME_LEVEL_CODE_MASK    0x7fu\n"})
        EXPECT_NE(c.find(line), std::string::npos) << line;
    // Register 0x08 shares the base name but must not pick up the fields of 0x07.
    EXPECT_EQ(c.find("_AT_08_MUTE"), std::string::npos);
    // Without the fields option, no masks are written for the same sequence.
    EXPECT_EQ(SequenceText(TExportFormat::C, s, image).find("_MASK"), std::string::npos);
}

TEST(SequenceFormats, NamesAreExact) {
    for (const TExportFormat f :
         {TExportFormat::C, TExportFormat::I2cTransfer, TExportFormat::Json, TExportFormat::Cfg})
        EXPECT_EQ(ExportFormatFromName(ExportFormatName(f)), f);
    // Names must match whole and in case: neither "C" nor "json " with a trailing space is
    // accepted.
    for (const char* bad : {"", "C", "json ", "sh", "i2c"}) EXPECT_FALSE(ExportFormatFromName(bad)) << bad;
}

// A map that gives 0x0F no data bytes has no frame to keep: the writes stand
// alone, and the configuration file holds every one of them.
TEST(SequenceFromConfig, NoFrameWhenTheLoadRegisterHasNoBytes) {
    TConfigDataUnit image;
    // 0x0F is in the map, but with a byte count of 0, so there is nothing a frame could set or
    // clear.
    ASSERT_TRUE(LoadMapText(image, "#15 0F 0 !Load\n#7 07 1 !Master Volume\n#8 08 1 !Channel 1 Volume\n"));
    TWriteSequence s;
    // An empty result means success, and the sequence comes back through the last argument.
    ASSERT_EQ(SequenceFromConfigText(image, "a.cfg", "X07 12\r\nX08 34\r\n", 0x36, {}, s), "");
    EXPECT_FALSE(s.framed);
    EXPECT_EQ(Describe(s.entries), "07: 12; 08: 34; ");
    const std::string cfg = SequenceText(TExportFormat::Cfg, s, image);
    // With no frame, the first and last entries are ordinary writes. Leaving them out, as is done
    // for a framed sequence, would lose both registers here.
    EXPECT_NE(cfg.find("X07 12 \r\n!Channel 1 Volume\r\nX08 34 \r\n"), std::string::npos) << cfg;
}
