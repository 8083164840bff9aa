// The register image: the in-memory model of the chip's 256 possible
// registers, the register map reader, and the configuration file readers
// and writers.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "model/Elementsunit.h"

class IRegisterBus;
class IDeviceAddressSource;
class IFileExistsPrompt;

// Hears every store into the image that is not a read from the chip, before
// the bytes change, with the element's index (the undo history records what
// the user changed this way).
class IImageObserver {
public:
    virtual void BeforeStore(std::int32_t index) = 0;
    // Before the element's bytes go to the bus (a send, held sends excluded),
    // and before bytes read from the chip are stored into it.
    virtual void BeforeSend(std::int32_t /*index*/) {}
    virtual void BeforeChipStore(std::int32_t /*index*/) {}

protected:
    ~IImageObserver() = default;
};

class TConfigDataUnit {
public:
    TConfigDataUnit();

    // Wiring. Without a bus nothing is transferred; without an address
    // source the default device address 0x36 is used; without a prompt an
    // existing file is replaced without asking.
    void SetBus(IRegisterBus* bus);
    void SetDeviceAddressSource(IDeviceAddressSource* source);
    void SetFileExistsPrompt(IFileExistsPrompt* prompt);
    // Null: nobody hears the stores.
    void SetObserver(IImageObserver* observer);

    // Register image (lookups by sub-address take the highest index).
    std::int32_t FindIndex(std::int32_t subAddress) const;
    std::int32_t GetSubAddress(std::int32_t index) const;
    std::uint32_t GetByteCount(std::int32_t index) const;
    std::uint32_t GetByteCountOf(std::int32_t subAddress) const;
    // Always points at kElementCapacity readable bytes; for an index or
    // sub-address outside the map, a constant area 0x30, 0x00, 0, 0, ...
    const std::uint8_t* GetBytesAt(std::int32_t index) const;
    const std::uint8_t* GetBytes(std::int32_t subAddress) const;
    void SetSubAddressAt(std::int32_t index, std::int32_t subAddress);
    // Counts above kElementCapacity are stored as kElementCapacity.
    void SetByteCountAt(std::int32_t index, std::uint32_t count);
    void SetBytesAt(std::int32_t index, const std::uint8_t* bytes);
    void SetBytes(std::int32_t subAddress, const std::uint8_t* bytes);
    // Safe form for callers whose buffer may be shorter than the map's count:
    // copies min(length, byte count) bytes and leaves the rest as it was.
    void SetBytes(std::int32_t subAddress, const std::uint8_t* bytes, std::size_t length);
    // Read-modify-write of some bits: the register's current bytes are kept
    // where mask is 0 and take value's bits where mask is 1, then the whole
    // register (the map's byte count) is stored. mask and value are read for
    // `length` bytes from the register's first (most significant) byte on;
    // register bytes beyond `length` are kept. No transfer.
    // Bytes read from the chip: stored as SetBytes(subAddress, bytes, length)
    // stores them, without telling the observer.
    void StoreChipBytes(std::int32_t subAddress, const std::uint8_t* bytes, std::size_t length);
    void UpdateBits(std::int32_t subAddress, const std::uint8_t* mask, const std::uint8_t* value, std::size_t length);
    // The same for a field inside the register's first `width` bytes (1..4)
    // taken as one big-endian word: bits 0x00F00000 of a four-byte register
    // are its second byte's upper nibble.
    void UpdateWordBits(std::int32_t subAddress, unsigned width, std::uint32_t mask, std::uint32_t value);
    // The first `width` bytes (1..4) as a big-endian word.
    std::uint32_t GetWord(std::int32_t subAddress, unsigned width) const;
    const std::string& GetNameAt(std::int32_t index) const;
    const std::string& GetName(std::int32_t subAddress) const;
    void SetNameAt(std::int32_t index, const std::string& name);
    void SetName(std::int32_t subAddress, const std::string& name);

    // Transfers.
    void SendRegisterAt(std::int32_t index);
    void SendRegister(std::int32_t subAddress);
    // One write of the register straight to the chip, the image unchanged:
    // the map's byte count, the first min(length, count) bytes from `bytes`
    // and the rest from the image, so a short buffer is never read past.
    void SendBytes(std::int32_t subAddress, const std::uint8_t* bytes, std::size_t length);
    // Reads each register of the range into the image. A read that fails
    // leaves the register's bytes as they were and marks it: IsReadFailed
    // then holds until a later read of it succeeds.
    void ReadRegisterRange(std::uint8_t first, std::uint8_t last);
    // While held, SendRegisterAt, SendRegister and SendBytes transfer
    // nothing (undo refreshes the panels, then sends each register once).
    void HoldSends(bool held) { sendsHeld = held; }
    bool IsReadFailed(std::uint8_t subAddress) const { return readFailed[subAddress]; }
    // What the chip holds in the element, as far as the image knows: the
    // bytes of its last successful send or read (the console's, and what
    // Take Chip takes, through NoteChipBytes). Null while unknown: never
    // transferred, its last transfer failed, or ForgetChipBytes since.
    const std::uint8_t* ChipBytesAt(std::int32_t index) const;
    // Bytes read from or written to the chip by someone else than the image
    // (Take Chip, the console): known from now on (unknown when
    // the transfer failed), the image's own bytes untouched.
    void NoteChipBytes(std::int32_t subAddress, const std::uint8_t* bytes, std::size_t length, bool known = true);
    // After a reset pulse: every register's chip bytes unknown until read.
    void ForgetChipBytes() { chipKnown.fill(false); }
    // Registers of the map whose image bytes are not on the chip: their last
    // send failed or was suppressed (the bus in error, no adapter) and no
    // read of them has succeeded since. Ascending.
    std::vector<std::uint8_t> UnsentRegisters() const;
    // Sends each of them from the image, one write each in ascending order,
    // until the bus fails.
    void SendUnsentRegisters();
    // Reads back every register of the map the writers never save, so that
    // after a restore from a saved file the image holds what the chip holds.
    void ReadUnsavedRegisters();

    // Register map file.
    bool LoadAddressMap(const std::string& fileName);
    void LoadAddressMapStream(std::istream& in);   // the same reader over any stream
    const std::string& GetMapFileName() const { return mapFileName; }

    // Configuration files.
    void SendConfigFile(const std::string& fileName);
    void SendConfigStream(std::istream& in);   // the same reader over any stream
    // File > Load: register 0x0F all ones, the file sent as SendConfigFile
    // sends it, then 0x0F all zeros, so a value for 0x0F in the file never
    // stands. 0x0F is set and cleared also when no file is read (empty or
    // unreadable name).
    void LoadConfigFile(const std::string& fileName);
    void LoadConfigStream(std::istream& in);
    // One register's data values from the reader's current position: count
    // bytes, 0x30 where a value is missing. End of input is remembered in
    // in.eof(); the stream is read through its buffer, so it may be binary.
    static std::vector<std::uint8_t> ReadRegisterData(std::uint32_t count, std::istream& in);
    // The savers return the system's reason when the file could not be
    // written, the old file then left as it was; empty when it was written,
    // when the user kept the old file, or for an empty name (a cancelled
    // dialog). Without the prompt an empty name is a failure too.
    std::string SaveConfigFile(const std::string& fileName);
    std::string SaveConfigFileNoPrompt(const std::string& fileName);
    // The same for a file Tessavo names itself (REINIT's temporary file): a
    // symbolic link at fileName is refused, never followed.
    std::string SaveOwnConfigFile(const std::string& fileName);
    std::string SaveRegisterRange(const std::string& fileName, std::uint8_t first, std::uint8_t last);
    // The given registers with the image's bytes, in the order given;
    // written, when given, says whether the file was written (not when the
    // user kept the old one).
    std::string SaveRegisters(const std::string& fileName, const std::vector<std::int32_t>& subAddresses,
                              bool* written = nullptr);
    // The text the writers put in a file (CR LF line ends), for any stream.
    void WriteConfigStream(std::ostream& out) const;
    void WriteRegisterRangeStream(std::ostream& out, std::uint8_t first, std::uint8_t last) const;
    // One register's lines in the saved form (its name line from the map,
    // then X, the sub-address and the given bytes), whatever the image holds.
    void WriteRegisterLines(std::ostream& out, std::int32_t subAddress, const std::uint8_t* bytes,
                            std::size_t count) const;
    static bool IsSavedRegister(std::int32_t subAddress);
    static void WriteHexValue(std::ostream& out, int value);

private:
    static bool IsValidIndex(std::int32_t index) { return index >= 0 && index <= 255; }
    std::uint8_t DeviceAddress();
    void WriteRegisterLines(std::ostream& out, std::int32_t subAddress) const;
    void SendLoadControl(std::uint8_t fill);
    void ReadRegisterLine(std::istream& in);
    void ReadShortcutLine(std::istream& in);
    void RefreshLookup(std::int32_t subAddress);

    // Highest index carrying each sub-address 0x00..0xFF (-1: none), kept up
    // to date by SetSubAddressAt; other sub-addresses are searched.
    std::array<std::int16_t, 256> indexOfSubAddress;

    std::string mapFileName;
    std::array<CElements, 256> elements;
    IRegisterBus* bus = nullptr;
    void KnowChipBytes(std::int32_t index, const std::uint8_t* bytes, bool known);

    std::array<std::array<std::uint8_t, kElementCapacity>, 256> chipBytes{};
    std::array<bool, 256> chipKnown{};
    std::array<bool, 256> readFailed{};
    std::array<bool, 256> unsent{};
    IDeviceAddressSource* addressSource = nullptr;
    IFileExistsPrompt* prompt = nullptr;
    IImageObserver* observer = nullptr;
    bool sendsHeld = false;
};

// Sub-addresses of a range under the range rule: first always, then up to
// last but never past 0xFE. Calls visit(s) for each in ascending order. When
// the range goes on, goOn() is asked first and a false answer ends it, so the
// range's end is always tested before goOn.
template <typename Visit, typename GoOn>
void ForEachInRange(std::uint8_t first, std::uint8_t last, Visit visit, GoOn goOn) {
    for (unsigned s = first;; ++s) {
        visit(static_cast<std::uint8_t>(s));
        if (s + 1 > last || s + 1 > 0xFE || !goOn()) return;
    }
}

template <typename Visit>
void ForEachInRange(std::uint8_t first, std::uint8_t last, Visit visit) {
    ForEachInRange(first, last, visit, [] { return true; });
}
