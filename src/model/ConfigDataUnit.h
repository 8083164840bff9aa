// The register image: the in-memory model of the chip's 256 possible
// registers, the register map reader, and the configuration file readers
// and writers.
#pragma once
#include <array>
#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>

#include "model/Elementsunit.h"

class IRegisterBus;
class IDeviceAddressSource;
class IFileExistsPrompt;

class TConfigDataUnit {
public:
    TConfigDataUnit();

    // Wiring. Without a bus nothing is transferred; without an address
    // source the default device address 0x36 is used; without a prompt an
    // existing file is replaced without asking.
    void SetBus(IRegisterBus* bus);
    void SetDeviceAddressSource(IDeviceAddressSource* source);
    void SetFileExistsPrompt(IFileExistsPrompt* prompt);

    // Register image (lookups by sub-address take the highest index).
    std::int32_t FindIndex(std::int32_t subAddress) const;
    std::int32_t GetSubAddress(std::int32_t index) const;
    std::uint32_t GetByteCount(std::int32_t index) const;
    std::uint32_t GetByteCountOf(std::int32_t subAddress) const;
    const std::uint8_t* GetBytesAt(std::int32_t index) const;
    const std::uint8_t* GetBytes(std::int32_t subAddress) const;
    void SetSubAddressAt(std::int32_t index, std::int32_t subAddress);
    void SetByteCountAt(std::int32_t index, std::uint32_t count);
    void SetBytesAt(std::int32_t index, const std::uint8_t* bytes);
    void SetBytes(std::int32_t subAddress, const std::uint8_t* bytes);
    // Safe form for callers whose buffer may be shorter than the map's count:
    // copies min(length, byte count) bytes and leaves the rest as it was.
    void SetBytes(std::int32_t subAddress, const std::uint8_t* bytes, std::size_t length);
    std::string GetNameAt(std::int32_t index) const;
    std::string GetName(std::int32_t subAddress) const;
    void SetNameAt(std::int32_t index, const std::string& name);
    void SetName(std::int32_t subAddress, const std::string& name);

    // Transfers.
    void SendRegisterAt(std::int32_t index);
    void SendRegister(std::int32_t subAddress);
    void ReadRegisterRange(std::uint8_t first, std::uint8_t last);

    // Register map file.
    bool LoadAddressMap(const std::string& fileName);
    const std::string& GetMapFileName() const { return mapFileName; }

    // Configuration files.
    void SendConfigFile(const std::string& fileName);
    void SendConfigStream(std::istream& in);   // the same reader over any stream
    void SaveConfigFile(const std::string& fileName);
    void SaveConfigFileNoPrompt(const std::string& fileName);
    void SaveRegisterRange(const std::string& fileName, std::uint8_t first, std::uint8_t last);
    static bool IsSavedRegister(std::int32_t subAddress);
    static void WriteHexValue(std::ostream& out, int value);

private:
    std::uint8_t DeviceAddress();

    std::string mapFileName;
    std::array<CElements, 256> elements;
    IRegisterBus* bus = nullptr;
    IDeviceAddressSource* addressSource = nullptr;
    IFileExistsPrompt* prompt = nullptr;
};

// Sub-addresses of a range under the range rule: first always, then up to
// last but never past 0xFE. Calls visit(s) for each in ascending order and
// stops early when visit returns false.
template <typename Visit>
void ForEachInRange(std::uint8_t first, std::uint8_t last, Visit visit) {
    unsigned s = first;
    for (;;) {
        if (!visit(static_cast<std::uint8_t>(s))) return;
        ++s;
        if (s > last || s > 0xFE) return;
    }
}
