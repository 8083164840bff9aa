// One open chip: the adapter an adapter string names, the link to it behind
// a capture layer, the register image and its map. Tessavo's window,
// tessavo-cli and the Python package each hold one instead of wiring
// transport, link and image themselves.
#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "link/I2cunit.h"
#include "link/Transport.h"
#include "model/RegisterComparison.h"

class TConfigDataUnit;
class TRecordingTransport;
class TSimulatedBoard;
class TStatefulBoard;

// Why the chip or a file could not be reached: the message a user reads
// and the errno that stands for it (0: not a system failure, a bad request).
struct TSessionFailure {
    std::string message;
    int errorNumber = 0;
};

// What a configuration file would send, register by register (a register
// named twice keeps its last value, at its first place).
using TRegisterLines = std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>>;

// A register a configuration file and the chip disagree on.
struct TRegisterDifference {
    std::uint8_t subAddress = 0;
    std::string name;   // the map's, without its leading "!"
    std::vector<std::uint8_t> file, chip;
};

class TChipSession {
public:
    static constexpr const char* kMapFile = "QXA2740.addr";

    // A session with an empty image and no adapter; the link reports to a
    // view that shows nothing and answers the reset pulse's question with
    // "abandon", and writes nothing on standard error: failures are for the
    // caller to tell (a window sets its own view on Link()).
    TChipSession();
    // The image lets go of the link before the link (and with it a board
    // that writes its state file) goes.
    ~TChipSession();
    TChipSession(const TChipSession&) = delete;
    TChipSession& operator=(const TChipSession&) = delete;

    // The register map to read: mapFile when given, else QXA2740.addr in the
    // current directory when it is there or installedMap is empty, else
    // installedMap.
    static std::string FindMap(const std::optional<std::string>& mapFile, const std::string& installedMap);
    // Reads the map into the image, its text kept for MapText(); a failure
    // names the file and the system's reason. Scripts refuse a map with NUL
    // bytes, as binary files hold (errno 0); the window takes any bytes.
    std::optional<TSessionFailure> LoadMap(const std::string& path, bool refuseBinary = true);
    const std::string& MapText() const { return mapText; }

    // The adapter an adapter string names (a form of AdapterForms(), usb=
    // and serial= looked up through udev); null with the reason when the
    // string is malformed (errno 0) or its state file cannot be read (that
    // file's errno).
    static std::unique_ptr<ITransport> MakeAdapter(const std::string& adapter, TSessionFailure& failure);
    // Hands transport to the link behind a capture layer of captureRecords
    // records, recording when record is set. Null leaves the link without an
    // adapter, as when none could be set up.
    void Attach(std::unique_ptr<ITransport> transport, std::size_t captureRecords, bool record);
    // From now on SIGTERM and SIGHUP (and SIGINT when interrupt is set)
    // stop the session between transfers: every transfer after the signal
    // fails as a failed call ("ended by SIGTERM"), so the command ends as on
    // a failed transfer and Close() writes back what the board took.
    void EndOnSignals(bool interrupt);
    // MakeAdapter, then Attach with a capture of one record, recording: the
    // last call names the reason of a failure.
    std::optional<TSessionFailure> Open(const std::string& adapter);

    // Asks the adapter whether it is there; the failure when it is not. Also
    // what clears the link's error after a failed transfer.
    std::optional<TSessionFailure> Connect();
    // After transfers: why the bus is in error, if it is ("register 0x2A:
    // not acknowledged (simulated QXA2740 board)").
    std::optional<TSessionFailure> BusFailure() const;
    // The reset pulse (when the adapter has a reset line), then every
    // register read back into the image.
    std::optional<TSessionFailure> Reset();
    // Lets go of the adapter. A board with a state file writes its registers
    // back (when they changed) and lets go of the file; a failure to write
    // says why ("cannot write the board state FILE: reason") and leaves the
    // old file as it was.
    std::optional<TSessionFailure> Close();
    // The board's state written back now (when it changed), the adapter
    // kept: a failure (the errno of the write, ENOSPC on a full disk)
    // leaves everything as it was, so the write can be tried again once
    // there is room. Nothing to do for other adapters.
    std::optional<TSessionFailure> WriteBack();
    // The board's state file let go unwritten (the user gave up on a state
    // that cannot be written); Close() then writes nothing.
    void Discard();
    // The board's state file (sim,state=FILE), empty for other adapters.
    std::string StateFile() const;

    // What the commands do, each followed by BusFailure() for its outcome.
    // A register's bytes read from the chip (as many as the map gives it;
    // the register is in the map) into the image.
    std::vector<std::uint8_t> ReadRegister(std::uint8_t subAddress);
    // The register written with bytes, exactly its count, and kept in the image.
    void WriteRegister(std::uint8_t subAddress, const std::vector<std::uint8_t>& bytes);
    // What File > Load does with a configuration file's text.
    void Load(const std::string& configText);
    // The register lines of configText (the file fileName) for registers of
    // the map, read by the same reader that loads it. Before load or verify
    // touch the chip they refuse, with the reason (errno 0), a file with NUL
    // bytes and one with no register line of the map: nothing to load, or
    // nothing to compare.
    std::optional<TSessionFailure> RegisterLines(const std::string& fileName, const std::string& configText,
                                                 bool verifying, TRegisterLines& lines) const;
    // Every register of lines read back and compared, in the file's order;
    // stops at the first failed read (failure says why).
    std::vector<TRegisterDifference> Verify(const TRegisterLines& lines, std::optional<TSessionFailure>& failure);
    // The registers read and written out as a configuration file: all of
    // them as File > Save As writes it, or every mapped register of
    // first..last.
    std::string Dump();
    std::string Dump(std::uint8_t first, std::uint8_t last);
    // The map's name of a register, without its leading "!".
    std::string RegisterName(std::uint8_t subAddress) const;
    // The map's registers in its order (index, sub-address, byte count, name).
    std::vector<TRegisterRow> Registers() const;
    // The register a map name (as Registers() gives it, case ignored) names.
    std::optional<std::uint8_t> FindRegister(const std::string& name) const;

    TI2CLink& Link() { return link; }
    // The bus the image and the commands transfer through in front of the
    // link (one that stops or readdresses transfers); null: the link itself.
    void SetCommandBus(IRegisterBus* bus);
    TConfigDataUnit& Image() { return *image; }
    // The window makes its image with its other model objects and drops it
    // with them; the image it makes replaces the session's empty one.
    void NewImage();
    void DropImage();
    // The capture layer in front of the adapter, null without an adapter.
    TRecordingTransport* Capture() const { return capture; }
    // The simulated board (with or without a state file) when it is the
    // adapter, else null.
    TSimulatedBoard* Board() const;
    TStatefulBoard* StateBoard() const;
    // The adapter as its transport describes it, or the adapter string.
    std::string Adapter() const;

private:
    std::string LastReason() const;
    int LastErrno() const;

    IRegisterBus& Bus() { return commandBus ? *commandBus : link; }

    std::unique_ptr<ILinkView> view;
    TI2CLink link;
    IRegisterBus* commandBus = nullptr;
    std::unique_ptr<TConfigDataUnit> image;
    TRecordingTransport* capture = nullptr;   // owned by the link
    std::string adapter;
    std::string mapText;
    bool endOnSignals = false;
};
