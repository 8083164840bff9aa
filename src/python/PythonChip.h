// The Chip object of the Python module and what every file adding bindings
// to it shares: the exceptions, the turns threads take on one Chip, Ctrl+C
// between transfers and the register arguments. A file adding a feature
// includes this header and defines one AddXxxBindings(module, chipClass)
// that TessavoModule.cpp calls.
#pragma once
#include <pybind11/pybind11.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "link/capture/CaptureRing.h"
#include "model/RegisterBus.h"
#include "session/ChipSession.h"

namespace py = pybind11;

// Raised as tessavo.LinkError(errno, message), an OSError.
struct TLinkErrorCpp {
    int errorNumber;
    std::string message;
};
// Raised as OSError(errno, reason, fileName): Python picks
// FileNotFoundError, IsADirectoryError, PermissionError, ... by errno. No
// file name when fileName is empty.
struct TFileErrorCpp {
    int errorNumber;
    std::string reason;
    std::string fileName;
};
// Raised as tessavo.DesignError, a ValueError.
struct TDesignErrorCpp {
    std::string message;
};
// Raised as RuntimeError: a Chip inherited through fork().
struct TForkedErrorCpp {
    std::string message;
};

[[noreturn]] void ThrowLink(const TSessionFailure& failure);
// A register as messages name it ("0x1B").
std::string Hex(std::uint8_t value);
// The register map installed with the package, found from the module's own
// file (so a staged install finds it too).
std::string InstalledMapPath();

// A lock that hands itself out in the order it was asked for: a thread
// that calls in a loop cannot keep it from one that waits.
class TTurnLock {
public:
    void lock();
    void unlock();

private:
    std::mutex mutex;
    std::condition_variable turn;
    std::uint64_t next = 0, serving = 0;
};

// Ctrl+C during a long call. SIGINT is watched by a handler of the module
// that notes it and chains to Python's own; a call in the main thread that
// may take long (a load, a dump, the wait for a busy state file) watches
// the note between transfers, ends what must be ended and then raises
// KeyboardInterrupt once it has the GIL back.
namespace interrupt {
// Starts noting SIGINT (again, after the program set a handler of its own
// with signal.signal). Needs the GIL.
void Watch();
// Whether the calling thread is watching and SIGINT came; no GIL needed.
bool Pending();
// Set with the GIL for a long call in the main thread whose Python handler
// of SIGINT raises KeyboardInterrupt: clears the note and watches.
class TScope {
public:
    TScope();
    ~TScope();
    TScope(const TScope&) = delete;
    TScope& operator=(const TScope&) = delete;
    // With the GIL, after the call: KeyboardInterrupt when SIGINT came.
    void RaiseIfInterrupted();

private:
    bool watching = false;
};
}   // namespace interrupt

// Every transfer the session and its image make passes here on its way to
// the link: here the device address is the Chip's own, and a Ctrl+C stops
// the transfers but for the load control register 0x0F, so an interrupted
// load still ends its framing.
class TCommandBus final : public IRegisterBus {
public:
    explicit TCommandBus(IRegisterBus& link) : link(link) {}
    void WriteRegisterBytes(std::uint8_t deviceAddress, std::uint8_t subAddress, std::int32_t count,
                            const std::uint8_t* bytes) override;
    void ReadRegisterBytes(std::uint8_t deviceAddress, std::uint8_t subAddress, std::int32_t count,
                           std::uint8_t* buffer) override;
    bool IsBusOk() const override { return !stopped && link.IsBusOk(); }

    std::atomic<std::uint8_t> address;
    // Cleared by each call, set by the first transfer that sees Ctrl+C.
    bool stopped = false;

private:
    bool Stopping(std::uint8_t subAddress);
    IRegisterBus& link;
};

class TPythonChip {
public:
    TPythonChip(const std::string& adapter, const std::optional<std::filesystem::path>& mapFile);
    // A Chip dropped without close() closes; a state file that cannot be
    // written back then gives a ResourceWarning. One inherited through
    // fork() lets go of nothing and writes nothing.
    ~TPythonChip();
    TPythonChip(const TPythonChip&) = delete;
    TPythonChip& operator=(const TPythonChip&) = delete;

    // Runs body(session) without the GIL, in this Chip's turn: ValueError on
    // a closed Chip, RuntimeError on one inherited through fork(). A long
    // call is one Ctrl+C may stop between transfers (KeyboardInterrupt
    // afterwards). What the capture noted meanwhile goes to the open
    // captures and the logger once the GIL is back.
    template <typename F>
    auto Locked(F&& body, bool longCall = false) {
        Usable();
        std::optional<interrupt::TScope> watch;
        if (longCall) watch.emplace();
        const bool note = WantsTransactions();
        std::vector<TCaptureRecord> records;
        using TResult = decltype(body(std::declval<TChipSession&>()));
        std::optional<TResult> result;
        try {
            py::gil_scoped_release release;
            std::lock_guard turn(turns);
            if (!session) throw py::value_error("I/O operation on a closed Chip");
            bus->stopped = false;
            noting = note;
            noted.clear();
            try {
                result.emplace(body(*session));
            } catch (...) {
                records.swap(noted);
                throw;
            }
            records.swap(noted);
        } catch (...) {
            // A failed call's transactions are what a capture is for.
            if (!records.empty()) HandOutTransactions(records, false);
            throw;
        }
        if (!records.empty()) HandOutTransactions(records, true);
        if (watch) watch->RaiseIfInterrupted();
        return std::move(*result);
    }

    // A register as Python names it: its sub-address (an int, numpy's
    // included) or its map name (case ignored). Checked with the GIL and
    // without the session: the map does not change while the Chip is open.
    std::uint8_t Register(const py::handle& reg) const;
    // The bytes of data, an object Python takes for bytes (bytes,
    // bytearray, a memoryview or numpy array of bytes) or an ordered
    // iterable of ints 0..255, exactly count of them; no more than count + 1
    // items are read from an iterable.
    static std::vector<std::uint8_t> Bytes(const py::handle& data, std::size_t count, const std::string& what);
    std::uint32_t ByteCount(std::uint8_t subAddress) const {
        return static_cast<std::uint32_t>(byteCounts[subAddress]);
    }

    // After a failed transfer the link holds back every transfer until the
    // adapter is asked again; a test bench expects the next call to try.
    static void Ready(TChipSession& s);

    // A board state that cannot be written back keeps the Chip open, so
    // nothing acknowledged is lost: close() again once there is room, or
    // close(discard=True) to let it go unwritten.
    void Close(bool discard = false);
    bool Closed() const { return closed.load(std::memory_order_acquire); }
    const std::string& Adapter() const { return adapter; }
    std::uint8_t Address() const { return bus->address.load(); }
    void SetAddress(std::uint8_t address) { bus->address.store(address); }

    // The transactions of `with chip.capture() as log:` blocks: the lists
    // open captures fill.
    std::vector<py::list> captures;
    // The simulated board's calls still to fail (Simulation.fail_next),
    // counted in the Chip's turn.
    int failRemaining = 0;

private:
    void Usable() const;
    bool WantsTransactions();
    // To the open captures, then to the logger; when the call failed the
    // logger's own failure is dropped so the call's stands.
    void HandOutTransactions(const std::vector<TCaptureRecord>& records, bool succeeded);

    TTurnLock turns;
    // The bus outlives the session, whose image points to it.
    std::unique_ptr<TCommandBus> bus;
    std::unique_ptr<TChipSession> session;   // null once closed
    std::atomic<bool> closed{false};
    std::string adapter;
    std::string stateLock;   // the state file as the process's list of open ones names it
    std::uint64_t forkGeneration = 0;
    std::array<std::int16_t, 256> byteCounts{};   // -1: not in the map
    py::dict names;                               // map name, as given and in lower case, to sub-address
    std::unordered_map<std::string, std::uint8_t> lowerNames;
    // Transactions the capture layer noted during a call, handed out after
    // it; noted only while a capture is open or the logger takes DEBUG.
    bool noting = false;
    std::vector<TCaptureRecord> noted;
    py::object logger, loggerCache;
};

// The Python objects for capture records (tessavo.Transaction).
py::object TransactionObject(const TCaptureRecord& record);

void AddChipBindings(py::module_& m, py::class_<TPythonChip>& chip);
void AddDesignBindings(py::module_& m);
void AddSimulationBindings(py::module_& m, py::class_<TPythonChip>& chip);
void AddExportBindings(py::module_& m, py::class_<TPythonChip>& chip);
