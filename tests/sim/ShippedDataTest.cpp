// The files shipped beside the tool against the chip they describe: the
// register map and the chip table must agree, the initial configuration must
// hold exactly the saved registers, and the sample EQ files must load as
// stable biquads. Read with the tool's own readers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "link/sim/SimulatedBoard.h"
#include "model/ConfigDataUnit.h"
#include "model/RegisterBus.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// The two paths below are built from this string, so it must stay defined before them.
const std::string kDataDir = TESSAVO_DATA_DIR;
const std::string kMapFile = kDataDir + "/QXA2740.addr";
const std::string kInitFile = kDataDir + "/QXA2740Init.cfg";

struct Write {
    std::uint8_t subAddress;
    Bytes bytes;
};

// Keeps a copy of the bytes of each write in call order and reports the bus as good. Reads leave
// the caller's buffer as it was, so a test with this bus sees just what the image sends.
class RecordingBus : public IRegisterBus {
public:
    std::vector<Write> writes;
    void WriteRegisterBytes(std::uint8_t, std::uint8_t s, std::int32_t n, const std::uint8_t* bytes) override {
        writes.push_back({s, Bytes(bytes, bytes + n)});
    }
    void ReadRegisterBytes(std::uint8_t, std::uint8_t, std::int32_t, std::uint8_t*) override {}
    bool IsBusOk() const override { return true; }
};

// The link's transfers reduced to their outcome, over any transport.
class TransportBus : public IRegisterBus {
public:
    explicit TransportBus(ITransport& t) : transport(t) {}
    // The image passes an 8-bit device address and the transport wants 7 bits, so the low bit is
    // shifted out: 0x37 becomes 0x1B.
    void WriteRegisterBytes(std::uint8_t device, std::uint8_t s, std::int32_t n, const std::uint8_t* bytes) override {
        std::int32_t status = 0;
        const int call = transport.WriteI2C(device >> 1, s, n, Bytes(bytes, bytes + n), status);
        // A negative call result means the call failed; otherwise the status tells how the
        // transfer went. Both must be good. ok is never set back to true, so one failure marks the
        // bus as bad for the rest of the object's life.
        ok = ok && call >= 0 && transport::TransferSucceeded(status);
    }
    void ReadRegisterBytes(std::uint8_t device, std::uint8_t s, std::int32_t n, std::uint8_t* buffer) override {
        Bytes data(static_cast<std::size_t>(n), 0x00);
        std::int32_t status = 0;
        const int call = transport.ReadI2C(device >> 1, s, n, data, status);
        // After a failed call the caller's buffer keeps its old bytes. A call that ran is copied
        // even when its status is bad, and ok records that.
        if (call >= 0) std::copy_n(data.begin(), n, buffer);
        ok = ok && call >= 0 && transport::TransferSucceeded(status);
    }
    bool IsBusOk() const override { return ok; }

private:
    ITransport& transport;
    bool ok = true;
};

Bytes BytesOf(const TConfigDataUnit& image, std::int32_t sub) {
    const std::uint8_t* p = image.GetBytes(sub);
    return Bytes(p, p + image.GetByteCountOf(sub));
}

// Binary mode keeps the CR LF line ends for the byte for byte comparison. A file that cannot be
// opened gives an empty string, so callers check for that.
std::string ReadText(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The process id in the name keeps test runs going on at the same time from sharing a file.
std::string TempFile(const std::string& name) {
    return (fs::temp_directory_path() / ("tessavo-sim-" + std::to_string(::getpid()) + "-" + name)).string();
}

// A failed ASSERT_TRUE leaves this helper but not the test that called it.
void LoadMap(TConfigDataUnit& image) { ASSERT_TRUE(image.LoadAddressMap(kMapFile)) << kMapFile; }

}   // namespace

TEST(ChipTable, WellFormedAndHoldsWhatTheToolReliesOn) {
    const auto& table = Qxa2740Registers();
    // An ordered map, since the range check at the end of the test uses lower_bound and
    // upper_bound.
    std::map<int, int> width;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const TChipRegister& r = table[i];
        SCOPED_TRACE(int(r.subAddress));
        // Strictly rising sub-addresses prove the order and the absence of duplicates in one
        // comparison. Other tests here rely on that order.
        if (i > 0) {
            EXPECT_LT(table[i - 1].subAddress, r.subAddress) << "sub-address order, no repeats";
        }
        EXPECT_GE(r.byteCount, 1);
        EXPECT_LE(r.byteCount, 52) << "element capacity";
        EXPECT_EQ(r.resetValue.size(), r.byteCount);
        const std::string name = r.name;
        ASSERT_FALSE(name.empty());
        EXPECT_EQ(name[0], '!');
        EXPECT_TRUE(std::all_of(name.begin(), name.end(), [](unsigned char c) { return c >= 0x20 && c < 0x7F; }));
        width[r.subAddress] = r.byteCount;
    }

    // The controls, file commands and console address these directly.
    struct Need {
        // The accepted span of widths: {0x20, 4, 4} demands four bytes exactly, while {0x0F, 1, 5}
        // takes one to five.
        int sub, minCount, maxCount;
    };
    const Need needs[] = {
        {0x00, 1, 1}, {0x03, 1, 1}, {0x04, 1, 1},   {0x06, 1, 1},   {0x07, 1, 1},  {0x08, 1, 1}, {0x09, 1, 1},
        {0x0A, 1, 1}, {0x0B, 1, 1}, {0x0C, 1, 1},   {0x0D, 1, 1},   {0x0E, 1, 52}, {0x0F, 1, 5}, {0x20, 4, 4},
        {0x21, 4, 4}, {0x25, 4, 4}, {0x23, 20, 20}, {0x24, 20, 20}, {0x26, 4, 4},  {0x28, 4, 4},
    };
    for (const Need& n : needs) {
        SCOPED_TRACE(n.sub);
        // Must come before width[n.sub], because operator[] would insert a missing register with
        // width 0.
        ASSERT_EQ(width.count(n.sub), 1u);
        EXPECT_GE(width[n.sub], n.minCount);
        EXPECT_LE(width[n.sub], n.maxCount);
    }

    // Every never-saved range holds registers, so the writers' exclusions are
    // exercised by the real map.
    const std::pair<int, int> neverSaved[] = {{0x00, 0x02}, {0x24, 0x3F}, {0xB2, 0xCE}, {0xE1, 0xFF}};
    // The first iterator is the first register at or above the start of the range, the second the
    // first one beyond its end. They are equal exactly when the range holds no register.
    for (const auto& [first, last] : neverSaved) EXPECT_NE(width.lower_bound(first), width.upper_bound(last)) << first;
}

TEST(RegisterMapFile, AgreesWithTheChipTable) {
    TConfigDataUnit image;
    LoadMap(image);
    const auto& table = Qxa2740Registers();
    // Runs through all 256 map entries, not just the table's length, so that a surplus map entry
    // is caught. Entry i of the map must be row i of the table.
    for (int i = 0; i < 256; ++i) {
        SCOPED_TRACE(i);
        if (i >= static_cast<int>(table.size())) {
            EXPECT_EQ(image.GetSubAddress(i), -1) << "map entry the chip does not have";
            continue;
        }
        const TChipRegister& r = table[static_cast<std::size_t>(i)];
        EXPECT_EQ(image.GetSubAddress(i), r.subAddress);
        EXPECT_EQ(image.GetByteCount(i), r.byteCount);
        EXPECT_EQ(image.GetNameAt(i), r.name);
        EXPECT_EQ(image.FindIndex(r.subAddress), i);
    }
}

TEST(InitialConfigurationFile, HoldsExactlyTheSavedRegistersInSavedLayout) {
    TConfigDataUnit image;
    LoadMap(image);
    RecordingBus bus;
    image.SetBus(&bus);
    image.SendConfigFile(kInitFile);

    // Built in table order, so the comparison with sent also fails on a wrong order or a register
    // sent twice.
    std::vector<int> expected;
    for (const TChipRegister& r : Qxa2740Registers())
        if (TConfigDataUnit::IsSavedRegister(r.subAddress)) expected.push_back(r.subAddress);
    std::vector<int> sent;
    for (const Write& w : bus.writes) {
        sent.push_back(w.subAddress);
        EXPECT_EQ(w.bytes.size(), image.GetByteCountOf(w.subAddress)) << int(w.subAddress);
    }
    EXPECT_EQ(sent, expected);

    // Saving what was read gives the file back byte for byte: one value per
    // byte, names as in the map, CR LF line ends.
    const std::string copy = TempFile("init-copy.cfg");
    // Saves the image that the send above has filled, so reader and writer are tested as a pair.
    image.SaveConfigFileNoPrompt(copy);
    const std::string original = ReadText(kInitFile);
    // Two unreadable files would compare as equal empty strings without this check.
    EXPECT_FALSE(original.empty());
    EXPECT_EQ(ReadText(copy), original);
    fs::remove(copy);
}

TEST(ShippedFilesOnTheBoard, StartUpReadsTheChipAndTheInitialConfigurationIsAccepted) {
    TSimulatedBoard board;
    TransportBus bus(board);
    TConfigDataUnit image;
    LoadMap(image);
    image.SetBus(&bus);

    // The start-up read: every sub-address 0x00..0xFE, unmapped ones with a
    // read of length 0, must be acknowledged.
    image.ReadRegisterRange(0x00, 0xFF);
    EXPECT_TRUE(bus.IsBusOk());
    // The end of the range is left out: 0x00 to 0xFE makes 255 transfers, one for each
    // sub-address.
    EXPECT_EQ(board.Transactions().size(), 255u);
    for (const TChipRegister& r : Qxa2740Registers()) {
        if (r.subAddress == 0xFF) continue;   // beyond the range rule
        EXPECT_EQ(BytesOf(image, r.subAddress), board.Register(r.subAddress)) << int(r.subAddress);
    }

    // Drops the start-up reads, so that the loop below judges the configuration's transfers alone.
    board.ClearTransactions();
    image.SendConfigFile(kInitFile);
    EXPECT_TRUE(bus.IsBusOk());
    EXPECT_FALSE(board.Transactions().empty());
    for (const TBusTransaction& t : board.Transactions()) {
        SCOPED_TRACE(int(t.subAddress));
        EXPECT_EQ(t.status, 0);
        // A good status shows that the transfer was acknowledged, not that the bytes were stored,
        // so the contents are compared too.
        EXPECT_EQ(board.Register(t.subAddress), BytesOf(image, t.subAddress));
    }
}

// Each file is read twice, once by the plain parser in this test and once by SendConfigFile, and
// the two results must agree on what is sent and what the image holds.
TEST(EqFiles, LoadAsStableBiquadsIntoRegisters0x23And0x24) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(kDataDir))
        if (e.path().extension() == ".EQ2740") files.push_back(e.path());
    // Without a minimum, a folder with no such files would pass with nothing tested.
    ASSERT_GE(files.size(), 2u);

    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        // What the file says, by a plain reading of its lines.
        std::vector<Write> sends;          // X lines, in file order
        std::map<int, Bytes> finalValue;   // what each register ends with
        std::istringstream lines(ReadText(file.string()));
        std::string line;
        while (std::getline(lines, line)) {
            // getline removes the LF but leaves the CR of a CR LF line end.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty() || line[0] == '/' || line[0] == '!') continue;
            std::istringstream fields(line);
            std::string tag, value;
            fields >> tag;
            // Maps a tag to its register and to whether the line goes out on the bus. X and Q
            // lines both set the image, but X lines alone are expected as writes.
            const std::map<std::string, std::pair<int, bool>> tags = {
                {"X23", {0x23, true}}, {"X24", {0x24, true}}, {"Q1", {0x23, false}}, {"Q2", {0x24, false}}};
            ASSERT_EQ(tags.count(tag), 1u) << line;
            Bytes bytes;
            while (fields >> value) {
                // The length and digit checks come before stoi, which would also accept a sign, as
                // in "+5".
                ASSERT_EQ(value.size(), 2u) << line;
                ASSERT_TRUE(std::isxdigit(static_cast<unsigned char>(value[0])) &&
                            std::isxdigit(static_cast<unsigned char>(value[1])))
                    << line;
                bytes.push_back(static_cast<std::uint8_t>(std::stoi(value, nullptr, 16)));
            }
            ASSERT_EQ(bytes.size(), 20u) << line;
            const auto [sub, sent] = tags.at(tag);
            if (sent) sends.push_back({static_cast<std::uint8_t>(sub), bytes});
            // A later line for the same register replaces the earlier one, whichever tag it has.
            finalValue[sub] = bytes;

            // 5.23 words; the chip adds the delayed outputs, so the poles are
            // the roots of z^2 - a1 z - a2.
            double c[5];
            for (int k = 0; k < 5; ++k) {
                std::int32_t w =
                    (bytes[4 * k] << 24 | bytes[4 * k + 1] << 16 | bytes[4 * k + 2] << 8 | bytes[4 * k + 3]) &
                    0x0FFFFFFF;
                // Bit 27 is the sign. 0x00800000 is 8388608 and gives 1.0; 0x0F800000 has bit 27
                // set, becomes -8388608 and gives -1.0.
                if (w & 0x08000000) w -= 0x10000000;
                c[k] = w / 8388608.0;
            }
            // Flipping the signs gives the form z^2 + A1 z + A2, whose roots lie inside the unit
            // circle when |A2| < 1 and |A1| < 1 + A2. With a1 = 1.5 and a2 = -0.7, A1 is -1.5 and
            // A2 is 0.7, and 1.5 < 1.7 is stable.
            const double A1 = -c[3], A2 = -c[4];
            EXPECT_TRUE(std::fabs(A2) < 1.0 && std::fabs(A1) < 1.0 + A2) << "unstable: " << line;
        }
        ASSERT_FALSE(finalValue.empty());

        // What the tool's reader makes of it.
        TConfigDataUnit image;
        LoadMap(image);
        RecordingBus bus;
        image.SetBus(&bus);
        // A known filling for both registers, so that one the file does not mention can be checked
        // as unchanged.
        const Bytes marker(20, 0xEE);
        image.SetBytes(0x23, marker.data());
        image.SetBytes(0x24, marker.data());
        image.SendConfigFile(file.string());

        // The sizes must match before the loop indexes both lists.
        ASSERT_EQ(bus.writes.size(), sends.size());
        for (std::size_t i = 0; i < sends.size(); ++i) {
            EXPECT_EQ(bus.writes[i].subAddress, sends[i].subAddress);
            EXPECT_EQ(bus.writes[i].bytes, sends[i].bytes);
        }
        for (int sub : {0x23, 0x24})
            EXPECT_EQ(BytesOf(image, sub), finalValue.count(sub) ? finalValue[sub] : marker) << sub;
    }
}
