// Fakes and file helpers shared by the register image tests.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/DeviceAddress.h"
#include "model/ConfigDataUnit.h"
#include "model/RegisterBus.h"

// One call on the bus as a value. The defaulted comparison covers each field, so a test can
// compare a whole list of transfers, order included.
struct BusTransfer {
    bool write;
    std::uint8_t device;
    std::uint8_t subAddress;
    std::int32_t count;
    std::vector<std::uint8_t> bytes;   // what was written; empty for reads
    bool operator==(const BusTransfer&) const = default;
};

class RecordingBus : public IRegisterBus {
public:
    std::vector<BusTransfer> transfers;
    // Fills a read; by default every byte becomes the sub-address.
    std::function<void(std::uint8_t, std::int32_t, std::uint8_t*)> answer = [](std::uint8_t s, std::int32_t n,
                                                                               std::uint8_t* buf) {
        for (int i = 0; i < n; ++i) buf[i] = s;
    };
    // A sub-address is 0 to 255, so -1 matches none and the bus stays good. The read that triggers
    // the failure is still recorded and answered; busOk then stays false until a test sets it
    // again.
    int failAfterReadOf = -1;   // IsBusOk turns false once this sub-address was read
    bool busOk = true;
    // Mutable because IsBusOk is const and still counts its calls.
    mutable int busOkQueries = 0;

    void WriteRegisterBytes(std::uint8_t device, std::uint8_t s, std::int32_t n, const std::uint8_t* bytes) override {
        // Copies the bytes, since the caller may reuse its buffer after the call.
        transfers.push_back({true, device, s, n, std::vector<std::uint8_t>(bytes, bytes + n)});
    }
    void ReadRegisterBytes(std::uint8_t device, std::uint8_t s, std::int32_t n, std::uint8_t* buffer) override {
        transfers.push_back({false, device, s, n, {}});
        answer(s, n, buffer);
        if (s == failAfterReadOf) busOk = false;
    }
    bool IsBusOk() const override {
        ++busOkQueries;
        return busOk;
    }

    std::vector<unsigned> SubAddresses() const {
        std::vector<unsigned> out;
        for (const auto& t : transfers) out.push_back(t.subAddress);
        return out;
    }
};

class CountingAddress : public IDeviceAddressSource {
public:
    // Differs from the 0x36 that tests pass in directly, so a recorded transfer shows which of the
    // two addresses was used.
    std::uint8_t address = 0x34;
    int asked = 0;
    std::uint8_t GetDeviceAddress() override {
        ++asked;
        return address;
    }
};

class TempDir {
public:
    TempDir() {
        // The process id keeps test programs running at once apart, the counter keeps folders
        // within one program apart: LoadMapText makes its own while a test may hold another.
        static int counter = 0;
        path = std::filesystem::temp_directory_path() /
               ("tessavo-model-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        // Rights are given back first, because a folder without them could not be emptied. The
        // error code overloads report failures without throwing from the destructor.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path, ec);
    }
    std::string File(const std::string& name) const { return (path / name).string(); }
    // The order of a directory listing is unspecified, so compare whole lists only where one name
    // is expected.
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(path)) out.push_back(e.path().filename().string());
        return out;
    }
    std::filesystem::path path;
};

inline void WriteText(const std::string& file, const std::string& text) {
    // Binary mode, here and in ReadText, keeps "\r\n" and "\n" apart on any platform.
    std::ofstream out(file, std::ios::binary);
    out << text;
}

inline std::string ReadText(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The length comes from the map, so bytes stored beyond a register's count do not show.
inline std::vector<std::uint8_t> BytesOf(const TConfigDataUnit& image, std::int32_t subAddress) {
    const std::uint8_t* p = image.GetBytes(subAddress);
    return std::vector<std::uint8_t>(p, p + image.GetByteCountOf(subAddress));
}

// Loads map text into image through a temporary file.
inline bool LoadMapText(TConfigDataUnit& image, const std::string& text) {
    TempDir dir;
    WriteText(dir.File("map.addr"), text);
    // The file is deleted on return, so the image has to take all it needs during this call.
    return image.LoadAddressMap(dir.File("map.addr"));
}
