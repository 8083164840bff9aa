/*
 * Opens a chip for Python through a TChipSession, closes it again, and turns Python arguments into
 * register addresses and bytes. Register traffic goes through TCommandBus, which puts in the
 * chosen device address and drops commands after a Ctrl+C. Long waits run without the GIL, with an
 * interrupt scope turning a Ctrl+C into KeyboardInterrupt once the GIL is back. A process-wide set
 * keeps two Chips off one state file, and a fork counter makes Chips inherited by a child process
 * unusable there. Recorded transactions are handed to the captures first and to the Python logger
 * after them.
 */
#include "python/PythonChip.h"

#include <csignal>
#include <dlfcn.h>
#include <pthread.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>

#include "core/Conversions.h"
#include "core/DeviceAddress.h"
#include "link/capture/RecordingTransport.h"
#include "link/sim/SimulatedBoard.h"
#include "link/sim/StatefulBoard.h"
#include "link/transports/TransportFactory.h"
#include "model/ConfigDataUnit.h"
#include "python/SignalClose.h"
#include "session/TerminationSignals.h"

// A failure without an error number is reported as EIO, so the exception always carries a non-zero
// one.
[[noreturn]] void ThrowLink(const TSessionFailure& failure) {
    throw TLinkErrorCpp{failure.errorNumber ? failure.errorNumber : EIO, failure.message};
}

std::string Hex(std::uint8_t value) { return HexText(value, HexCase::Upper, "0x"); }

// Serves callers strictly in the order they arrive. With serving at 3, a caller that draws ticket
// 5 waits for two unlocks. The lock is not recursive: a thread that locks twice waits for its own
// first ticket.
void TTurnLock::lock() {
    std::unique_lock hold(mutex);
    const std::uint64_t ticket = next++;
    turn.wait(hold, [&] { return serving == ticket; });
}

void TTurnLock::unlock() {
    {
        std::lock_guard hold(mutex);
        ++serving;
    }
    // All waiters share one condition variable and only one of them holds the next ticket. Waking
    // a single one could pick the wrong thread, which would sleep again and leave the lock idle.
    turn.notify_all();
}

namespace {

// Bumped in a child of fork(): a Chip opened under another number was
// inherited and is not this process's to use.
std::uint64_t gForkGeneration = 0;
// The state files the Chips of this process hold: a second Chip on one of
// them would wait for itself.
std::mutex gOpenMutex;
std::set<std::string> gOpenStates;

// The mutex is held across the fork so that the child cannot inherit it locked by a thread that
// does not exist there, nor a set caught halfway through a change. Parent and child each unlock
// their own copy.
void BeforeFork() { gOpenMutex.lock(); }
void AfterForkParent() { gOpenMutex.unlock(); }
void AfterForkChild() {
    ++gForkGeneration;
    // The entries belong to the parent's Chips, which the new generation number has just made
    // unusable here. The child may then open Chips of its own.
    gOpenStates.clear();
    gOpenMutex.unlock();
}
// Runs when the module is loaded, so the handlers are in place before any Chip exists.
[[maybe_unused]] const int gForkHandlers = ::pthread_atfork(BeforeFork, AfterForkParent, AfterForkChild);

// Set in the signal handler and read by waiting code, possibly with the GIL released, hence
// atomic. tWatching is per thread, so a Ctrl+C stops only the thread whose scope is watching.
std::atomic<bool> gSigint{false};
thread_local bool tWatching = false;
struct sigaction gChained {};

// Passes the signal on to the handler it replaced, so Python still learns of the Ctrl+C. The saved
// flags decide which member of the union is valid and how it is called.
void OnSigint(int signal, siginfo_t* info, void* context) {
    gSigint.store(true, std::memory_order_relaxed);
    if (gChained.sa_flags & SA_SIGINFO) {
        if (gChained.sa_sigaction) gChained.sa_sigaction(signal, info, context);
    } else if (gChained.sa_handler != SIG_DFL && gChained.sa_handler != SIG_IGN && gChained.sa_handler) {
        gChained.sa_handler(signal);
    }
}

// Given to the simulated board as its check during the wait for a locked state file: false ends
// the wait.
bool KeepWaiting() { return !interrupt::Pending(); }

// The register map beside the module (a build tree's copy, an unpacked
// wheel's) and the one installed with the package.
std::filesystem::path ModuleDirectory() {
    // Asks the dynamic linker which shared object holds this very function, which gives the
    // module's own path. On failure the path is empty, and names joined to it are then relative to
    // the current directory.
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<void*>(&ModuleDirectory), &info) || !info.dli_fname) return {};
    return std::filesystem::path(info.dli_fname).parent_path();
}

}   // namespace

std::string InstalledMapPath() { return (ModuleDirectory() / TESSAVO_MAP_FROM_MODULE).lexically_normal().string(); }

namespace {

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// A named file is returned without a look at the disk, so a missing one is reported when the map
// is loaded. Only the search through the default places tests for existence.
std::string FindMapFile(const std::optional<std::filesystem::path>& mapFile) {
    if (mapFile) {
        if (mapFile->empty()) throw TFileErrorCpp{ENOENT, "the register map's file name is empty", ""};
        return mapFile->string();
    }
    const std::string beside = (ModuleDirectory() / TChipSession::kMapFile).string();
    const std::string installed = InstalledMapPath();
    // tessavo-cli's order, with the module's own copy before the installed one.
    for (const std::string& candidate : {std::string(TChipSession::kMapFile), beside, installed})
        if (Exists(candidate)) return candidate;
    throw TFileErrorCpp{ENOENT,
                        "cannot find the register map " + std::string(TChipSession::kMapFile) +
                            " (looked in the current directory, in " + beside + " and in " + installed +
                            "; map_file names another)",
                        TChipSession::kMapFile};
}

// The name under which the process's Chips hold a state file, whatever
// path or link names it.
std::string StateKey(const std::string& stateFile) {
    // Makes the path absolute and resolves links, so board.txt and ./board.txt give one key.
    // weakly_canonical accepts a file that does not exist yet. If a step fails, the best name
    // reached so far serves as the key.
    std::error_code ec;
    std::filesystem::path path = std::filesystem::absolute(stateFile, ec);
    if (ec) return stateFile;
    const std::filesystem::path real = std::filesystem::weakly_canonical(path, ec);
    return (ec ? path : real).string();
}

std::string Lower(std::string text) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// An int Python code hands over, numpy's included; bool is not a number here.
bool IsInteger(PyObject* o) { return !PyBool_Check(o) && !PyFloat_Check(o) && PyIndex_Check(o); }

// Values too large for long long are clamped instead of raising. 2**70 becomes the largest long
// long, which then fails the caller's 0..255 test like any other number out of range.
long long IntegerValue(PyObject* o) {
    PyObject* index = PyNumber_Index(o);
    if (!index) throw py::error_already_set();
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(index, &overflow);
    Py_DECREF(index);
    if (overflow) return overflow < 0 ? std::numeric_limits<long long>::min() : std::numeric_limits<long long>::max();
    return value;
}

std::string TypeName(PyObject* o) { return Py_TYPE(o)->tp_name; }

std::string CountText(std::size_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

}   // namespace

namespace interrupt {

// Puts OnSigint in front of the current SIGINT handler. Calling it again changes nothing while
// ours is installed, which also keeps OnSigint from being chained to itself. With the default or
// ignored action there is no handler to pass the signal to, so nothing is installed.
void Watch() {
    struct sigaction current {};
    if (::sigaction(SIGINT, nullptr, &current) != 0) return;
    if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == OnSigint) return;
    if (!(current.sa_flags & SA_SIGINFO) && (current.sa_handler == SIG_DFL || current.sa_handler == SIG_IGN)) return;
    // Saved before the new handler goes in, as a signal may arrive right after that. The copy
    // keeps the old mask and flags, and only SA_SIGINFO and the function change.
    gChained = current;
    struct sigaction ours = current;
    ours.sa_flags |= SA_SIGINFO;
    ours.sa_sigaction = OnSigint;
    ::sigaction(SIGINT, &ours, nullptr);
}

bool Pending() { return tWatching && gSigint.load(std::memory_order_relaxed); }

TScope::TScope() {
    // Only the main thread gets KeyboardInterrupt, and only from Python's
    // own handler; elsewhere a call runs to its end.
    const py::module_ threading = py::module_::import("threading");
    const py::object mainIdent = threading.attr("main_thread")().attr("ident");
    if (!mainIdent.equal(threading.attr("get_ident")())) return;
    const py::module_ signal = py::module_::import("signal");
    // If the script has set its own SIGINT handler, the Ctrl+C is left to it and this scope stays
    // inactive.
    if (!signal.attr("getsignal")(signal.attr("SIGINT")).is(signal.attr("default_int_handler"))) return;
    Watch();
    // Clears a Ctrl+C left from before this scope, which would otherwise stop the new call at
    // once.
    gSigint.store(false, std::memory_order_relaxed);
    watching = tWatching = true;
}

TScope::~TScope() {
    if (watching) tWatching = false;
}

// Call it with the GIL held, after the waiting is over. The exchange consumes the flag, so one
// Ctrl+C raises once.
void TScope::RaiseIfInterrupted() {
    if (!watching || !gSigint.exchange(false, std::memory_order_relaxed)) return;
    tWatching = watching = false;
    // Normally Python's chained handler has noted the signal and this call raises
    // KeyboardInterrupt. If nothing was left to handle, the exception is set by hand, so the
    // interrupted call cannot appear to have succeeded.
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    PyErr_SetNone(PyExc_KeyboardInterrupt);
    throw py::error_already_set();
}

}   // namespace interrupt

// The stop latches: once a Ctrl+C is seen, later commands are dropped even if the flag has been
// cleared meanwhile. If it comes before the third write of a load, that write and the following
// ones are skipped, except those to 0x0F.
bool TCommandBus::Stopping(std::uint8_t subAddress) {
    if (!stopped && interrupt::Pending()) stopped = true;
    // The load control register still goes out: the load ends as it began.
    return stopped && subAddress != 0x0F;
}

void TCommandBus::WriteRegisterBytes(std::uint8_t, std::uint8_t subAddress, std::int32_t count,
                                     const std::uint8_t* bytes) {
    if (Stopping(subAddress)) return;
    // The device address passed by the caller is ignored in favour of the bus's own, which may be
    // changed from another thread.
    link.WriteRegisterBytes(address.load(std::memory_order_relaxed), subAddress, count, bytes);
}

void TCommandBus::ReadRegisterBytes(std::uint8_t, std::uint8_t subAddress, std::int32_t count, std::uint8_t* buffer) {
    // Stopping is called first because it may set stopped. The second test then drops reads of
    // 0x0F too, which only writes are allowed to pass. A dropped read leaves the buffer as it was.
    if (Stopping(subAddress) || stopped) return;
    link.ReadRegisterBytes(address.load(std::memory_order_relaxed), subAddress, count, buffer);
}

TPythonChip::TPythonChip(const std::string& adapterOption, const std::optional<std::filesystem::path>& mapFile)
    : adapter(adapterOption), forkGeneration(gForkGeneration) {
    // The hook serves the whole process, so a function-local static installs it once, with the
    // first Chip.
    static const bool hooked = [] {
        TStatefulBoard::SetLockWaitCheck(&KeepWaiting);
        return true;
    }();
    (void)hooked;
    if (adapter.empty())
        throw py::value_error("the adapter string is empty: sim, sim,state=FILE, /dev/i2c-N or name=NAME");
    const std::string mapPath = FindMapFile(mapFile);
    logger = py::module_::import("logging").attr("getLogger")("tessavo");
    // _cache is the dict in which Python's Logger remembers its isEnabledFor answers by level.
    // WantsTransactions reads it directly, and without the attribute it asks the logger each time.
    if (py::hasattr(logger, "_cache")) loggerCache = logger.attr("_cache");

    auto opened = std::make_unique<TChipSession>();
    if (const std::string stateFile = SimStateFile(adapter); !stateFile.empty()) {
        std::lock_guard hold(gOpenMutex);
        const std::string key = StateKey(stateFile);
        // Insertion fails if a Chip of this process already holds the key. stateLock is set only
        // after a success, so a refused second Chip cannot give back the first one's slot.
        if (!gOpenStates.insert(key).second)
            throw TFileErrorCpp{EBUSY, "the board state " + stateFile + " is already open in this process", stateFile};
        stateLock = key;
    }
    // The state file's slot is given back when the Chip is not made.
    struct TSlot {
        std::string& key;
        bool kept = false;
        // A constructor that throws never reaches ~TPythonChip, so this local guard frees the key
        // on each failing path. The key is empty if the adapter has no state file.
        ~TSlot() {
            if (kept || key.empty()) return;
            std::lock_guard hold(gOpenMutex);
            gOpenStates.erase(key);
        }
    } slot{stateLock};

    interrupt::TScope watch;   // the wait for a state file another run holds
    {
        // Loading, opening and connecting may block, so they run without the GIL. The exceptions
        // thrown in here are C++ objects that need no interpreter, and unwinding takes the GIL
        // back before they are translated.
        py::gil_scoped_release release;
        if (const auto failure = opened->LoadMap(mapPath)) {
            // A file with NUL bytes, or one that cannot be read.
            if (failure->errorNumber == 0) throw py::value_error(failure->message);
            throw TFileErrorCpp{failure->errorNumber, std::strerror(failure->errorNumber), mapPath};
        }
        if (opened->Registers().empty())
            throw py::value_error("cannot read the register map " + mapPath +
                                  ": it names no register, so it is not a register map");
        if (const auto failure = opened->Open(adapter)) {
            // A malformed string, or a state file that cannot be read.
            if (failure->errorNumber == 0) throw py::value_error(failure->message);
            throw TFileErrorCpp{failure->errorNumber, failure->message, {}};
        }
        if (const auto failure = opened->Connect()) {
            // A Connect broken off by Ctrl+C also reports failure. That one is passed over here,
            // and RaiseIfInterrupted below raises KeyboardInterrupt in its place.
            if (!interrupt::Pending()) ThrowLink(*failure);
        }
    }
    watch.RaiseIfInterrupted();

    bus = std::make_unique<TCommandBus>(opened->Link());
    bus->address.store(kDefaultDeviceAddress);
    opened->SetCommandBus(bus.get());
    // -1 marks a sub-address the map does not name, and Register refuses those.
    byteCounts.fill(-1);
    for (const TRegisterRow& r : opened->Registers()) {
        byteCounts[r.subAddress] = static_cast<std::int16_t>(r.byteCount);
        const py::int_ sub(r.subAddress);
        // For a repeated name the first row wins, and emplace below keeps the first as well. Names
        // that differ only in case each stay reachable by exact spelling, while any other spelling
        // finds the earlier row.
        if (!names.contains(py::str(r.name))) names[py::str(r.name)] = sub;
        lowerNames.emplace(Lower(r.name), r.subAddress);
    }
    if (TRecordingTransport* capture = opened->Capture())
        capture->onRecord = [this, capture, board = opened->Board()] {
            // Runs for each recorded command. While noting is on, the newest record is copied
            // aside.
            if (noting && capture->Records().Size() > 0)
                noted.push_back(capture->Records().At(capture->Records().Size() - 1));
            // Counts down simulated failures: from 2, the first record leaves 1, and the second
            // reaches 0 and lets the board's calls succeed again. At 0 nothing is counted.
            if (failRemaining > 0 && --failRemaining == 0 && board) board->SetCallsFail(false);
        };
    session = std::move(opened);
    slot.kept = true;
    // SIGTERM and SIGHUP write what the board acknowledged back first.
    termination::AddEndWork(this, [this] {
        // No Python caller is there to receive an exception, so none may leave this function. A
        // state file that cannot be written is at least named on stderr.
        try {
            Close(false);
        } catch (const TFileErrorCpp& e) {
            std::fprintf(stderr, "tessavo: cannot write the board state %s: %s\n", e.fileName.c_str(),
                         e.reason.c_str());
        } catch (...) {}
    });
    WatchTerminationInPython();
}

TPythonChip::~TPythonChip() {
    // Comes first, because the registered function holds a pointer to this object and must not run
    // once it is being destroyed.
    termination::RemoveEndWork(this);
    if (forkGeneration != gForkGeneration) {
        // The parent's: its board and its state file stay the parent's.
        (void)session.release();
        (void)bus.release();
        return;
    }
    if (!session) return;
    try {
        Close();
    } catch (const TFileErrorCpp& e) {
        // A destructor cannot raise, so a failed close becomes a ResourceWarning. If the warning
        // filters turn that into an exception, it is printed as unraisable.
        if (PyErr_WarnEx(PyExc_ResourceWarning, (e.reason + " (the Chip was not closed)").c_str(), 1) < 0)
            PyErr_WriteUnraisable(Py_None);
    } catch (...) {}
}

// The fork test comes first, so an inherited Chip gives the fork message even after it was closed
// in the child.
void TPythonChip::Usable() const {
    if (forkGeneration != gForkGeneration)
        throw TForkedErrorCpp{"this Chip was opened before the process forked; open a new Chip in the child process"};
    if (Closed()) throw py::value_error("I/O operation on a closed Chip");
}

// Connects only when the link reports a lost connection or a bus fault, so an ordinary call pays
// nothing but two checks.
void TPythonChip::Ready(TChipSession& s) {
    if (s.Link().IsUsbConnected() && s.Link().IsBusOk()) return;
    if (const auto failure = s.Connect()) ThrowLink(*failure);
}

// Writes the state back, or drops it if discard is set, then ends the session. A second call finds
// no session and does nothing more. In a forked child it only marks the Chip closed and lets go of
// the parent's objects.
void TPythonChip::Close(bool discard) {
    if (forkGeneration != gForkGeneration) {
        closed = true;
        (void)session.release();
        (void)bus.release();
        return;
    }
    std::string stateFile;
    bool kept = false;
    const auto failure = [&]() -> std::optional<TSessionFailure> {
        // The GIL is released before waiting for the turn, since the thread whose turn it is may
        // need the GIL to finish. By reverse destruction the turn is also given up before the GIL
        // is taken back.
        py::gil_scoped_release release;
        std::lock_guard turn(turns);
        if (!session) return std::nullopt;
        stateFile = session->StateFile();
        if (!discard) {
            if (auto written = session->WriteBack()) {
                // After a failed write-back the session stays open and the state file's slot stays
                // held, so the data is not lost and the caller can close again or discard.
                kept = true;
                return written;
            }
        } else {
            session->Discard();
        }
        auto outcome = session->Close();
        session.reset();
        closed = true;
        return outcome;
    }();
    const auto raise = [&] {
        const int number = failure->errorNumber ? failure->errorNumber : EIO;
        throw TFileErrorCpp{number, failure->message, stateFile};
    };
    // An error from the write-back leaves before the clean-up, as the Chip is still open. One from
    // the session's own Close is raised at the very end, when the slot is already free.
    if (kept) raise();
    termination::RemoveEndWork(this);
    if (!stateLock.empty()) {
        std::lock_guard hold(gOpenMutex);
        gOpenStates.erase(stateLock);
        stateLock.clear();
    }
    if (failure) raise();
}

std::uint8_t TPythonChip::Register(const py::handle& reg) const {
    PyObject* o = reg.ptr();
    if (PyUnicode_Check(o)) {
        // The exact name is looked up with the Python string itself, without making a C++ copy.
        // Only a miss goes on to the comparison without case.
        if (PyObject* sub = PyDict_GetItemWithError(names.ptr(), o))
            return static_cast<std::uint8_t>(PyLong_AsLong(sub));
        const std::string name = reg.cast<std::string>();
        if (const auto found = lowerNames.find(Lower(name)); found != lowerNames.end()) return found->second;
        throw py::value_error("no register named '" + name + "' in the register map");
    }
    if (!IsInteger(o))
        throw py::type_error("a register is an int (its sub-address) or a str (its map name), not " + TypeName(o));
    const long long value = IntegerValue(o);
    if (value < 0 || value > 0xFF) throw py::value_error("register " + std::to_string(value) + " is outside 0..255");
    const auto sub = static_cast<std::uint8_t>(value);
    // An address within 0..255 is not enough: it must also have a row in the map.
    if (byteCounts[sub] < 0) throw py::value_error("register " + Hex(sub) + " is not in the register map");
    return sub;
}

// A bytes, bytearray or byte buffer is returned at its own length, even if that differs from
// count, so callers must still compare the sizes. Other iterables are cut off with an error past
// count, but may also come back shorter.
std::vector<std::uint8_t> TPythonChip::Bytes(const py::handle& data, std::size_t count, const std::string& what) {
    PyObject* o = data.ptr();
    const auto tooMany = [&](std::size_t n, bool exact) {
        return py::value_error(what + " takes " + CountText(count) + ", not " + (exact ? std::to_string(n) : "more"));
    };
    if (PyBytes_Check(o)) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(o));
        return {p, p + PyBytes_GET_SIZE(o)};
    }
    if (PyByteArray_Check(o)) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(PyByteArray_AS_STRING(o));
        return {p, p + PyByteArray_GET_SIZE(o)};
    }
    bool array = false;   // a buffer of wider items, read as a sequence
    if (PyObject_CheckBuffer(o)) {
        Py_buffer view;
        if (PyObject_GetBuffer(o, &view, PyBUF_FULL_RO) != 0) throw py::error_already_set();
        // By the buffer protocol a missing format means unsigned bytes. The byte-order mark is
        // dropped, so "<B" counts as "B". Signed "b" does not count as bytes, although its items
        // are one byte wide too.
        std::string format = view.format ? view.format : "B";
        if (!format.empty() && std::strchr("@=<>!", format[0])) format.erase(0, 1);
        const int dimensions = view.ndim;
        const bool bytesItems = view.itemsize == 1 && (format == "B" || format == "c");
        std::vector<std::uint8_t> bytes;
        int copied = 0;
        if (bytesItems && dimensions == 1) {
            bytes.resize(static_cast<std::size_t>(view.len));
            // Copies strided views correctly as well: every second byte of an 8-byte buffer
            // arrives as 4 adjacent bytes.
            copied = PyBuffer_ToContiguous(bytes.data(), &view, view.len, 'C');
        }
        // Released before any of the throws below, so the exporter is not left locked. The copy's
        // result is kept and tested afterwards.
        PyBuffer_Release(&view);
        if (dimensions > 1)
            throw py::value_error("data is one row of bytes, not a " + std::to_string(dimensions) + "-D array");
        if (copied != 0) throw py::error_already_set();
        // No dimension: a number (numpy's scalars), as refused below.
        if (dimensions == 1) {
            if (bytesItems) return bytes;
            // A memoryview is memory: its wider items are not bytes to send.
            // Any other array (numpy's) is a sequence, its items read as ints.
            if (PyMemoryView_Check(o))
                throw py::type_error("data holds items of format '" + format + "', not bytes (unsigned 8-bit)");
            array = true;
        }
    }
    // numpy's arrays have an index slot and would pass for integers here. The array flag lets the
    // one-dimensional ones through to be read item by item.
    if (!array && (PyUnicode_Check(o) || IsInteger(o)))
        throw py::type_error("data is bytes or a sequence of ints 0..255, not " + TypeName(o));
    if (PyAnySet_Check(o)) throw py::type_error("data is ordered: a " + TypeName(o) + " has no order of its bytes");
    PyObject* iterator = PyObject_GetIter(o);
    if (!iterator) {
        PyErr_Clear();
        throw py::type_error("data is bytes or a sequence of ints 0..255, not " + TypeName(o));
    }
    const py::object owned = py::reinterpret_steal<py::object>(iterator);
    std::vector<std::uint8_t> bytes;
    // One item more than the register takes says it is too many; an endless
    // iterator is never run to its end.
    while (bytes.size() <= count) {
        PyObject* item = PyIter_Next(iterator);
        // A null means either the end or an error raised by the iterator, and only PyErr_Occurred
        // tells them apart.
        if (!item) {
            if (PyErr_Occurred()) throw py::error_already_set();
            return bytes;
        }
        const py::object held = py::reinterpret_steal<py::object>(item);
        if (!IsInteger(item)) throw py::type_error("data holds " + TypeName(item) + ", not an int 0..255");
        const long long value = IntegerValue(item);
        if (value < 0 || value > 0xFF) throw py::value_error("byte " + std::to_string(value) + " is outside 0..255");
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    // The message names the real length if the object is a sequence. A generator has none, so the
    // text says "more" and the converted -1 is never printed.
    const Py_ssize_t length = PySequence_Check(o) ? PyObject_Length(o) : -1;
    if (length < 0) PyErr_Clear();
    throw tooMany(static_cast<std::size_t>(length), length >= 0);
}

// Decides whether transactions need to be made at all. The cached answer for level 10, logging's
// DEBUG, avoids running Python code when debugging is off. Only a cached False settles it: a
// missing or true entry still asks the logger, which must also have a handler.
bool TPythonChip::WantsTransactions() {
    if (!captures.empty()) return true;
    if (loggerCache) {
        static PyObject* debug = PyLong_FromLong(10);
        PyObject* cached = PyDict_GetItemWithError(loggerCache.ptr(), debug);
        if (cached && cached == Py_False) return false;
        if (!cached && PyErr_Occurred()) PyErr_Clear();
    }
    return logger.attr("isEnabledFor")(10).cast<bool>() && logger.attr("hasHandlers")().cast<bool>();
}

void TPythonChip::HandOutTransactions(const std::vector<TCaptureRecord>& records, bool succeeded) {
    // The captures first: filling them runs no Python code, so a Ctrl+C
    // that the logger's code would raise cannot leave them short.
    std::vector<py::object> transactions;
    transactions.reserve(records.size());
    for (const TCaptureRecord& r : records) transactions.push_back(TransactionObject(r));
    // Each capture gets the same transaction objects, not copies of its own.
    for (py::list& log : captures)
        for (const py::object& t : transactions) log.append(t);
    try {
        if (!(logger.attr("isEnabledFor")(10).cast<bool>() && logger.attr("hasHandlers")().cast<bool>())) return;
        // The format and the object are passed separately, so logging builds the text only if the
        // message is really emitted.
        for (const py::object& t : transactions) logger.attr("debug")("%s", t);
    } catch (const py::error_already_set&) {
        // An exception from the logger passes on only after a successful call. After a failed one
        // it is dropped, so it cannot take the place of the call's own error.
        if (succeeded) throw;
    }
}
