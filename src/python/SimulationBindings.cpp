// What the Simulation menu and the capture window offer, in Python: the
// simulated board's faults on a sim Chip (chip.simulation) and the bus
// capture as a context manager (chip.capture()) of tessavo.Transaction.
#include <array>
#include <chrono>
#include <cmath>

#include "link/capture/CaptureExport.h"
#include "link/sim/SimulatedBoard.h"
#include "python/PythonChip.h"

using namespace pybind11::literals;

namespace {

// The sim board of a Chip; the Chip is kept while this lives.
struct TSimulation {
    // A counted reference to the Python object, so this handle still works after the program drops
    // its own name for the Chip. Closing the Chip is a separate matter: the handle survives it,
    // and its next call then ends in the ValueError that Locked raises for a closed Chip.
    py::object chipObject;
    // Needs the GIL, as it casts a Python object. Code running inside Locked has released it and
    // must use a reference fetched beforehand.
    TPythonChip& Chip() const { return chipObject.cast<TPythonChip&>(); }

    // Runs body on the simulated board in the Chip's turn and without the GIL, so body must not
    // touch Python objects. A call already under way in another thread finishes first: a fault set
    // during a load takes effect after that load, not in its middle.
    template <typename F>
    auto OnBoard(F&& body) const {
        // The inner lambda hands on what body returns. Locked stores that in a std::optional, so
        // body has to return a value and cannot be void.
        return Chip().Locked([&](TChipSession& s) {
            TSimulatedBoard* board = s.Board();
            // Thrown while the GIL is released. That works because py::value_error carries only a
            // C++ string; the Python exception is made later, when the call returns to pybind11.
            if (!board) throw py::value_error("the Chip's adapter is not the simulated board");
            return body(*board);
        });
    }
};

// log refers to one Python list, and copies of the handle share it. Entering the same Capture a
// second time therefore goes on filling the same list instead of starting an empty one.
struct TCapture {
    py::object chipObject;
    py::list log;
};

const char* OperationName(const TCaptureRecord& r) {
    switch (r.operation) {
        case TCaptureRecord::Operation::Write: return "write";
        case TCaptureRecord::Operation::Read: return "read";
        case TCaptureRecord::Operation::ResetPulse: return "reset";
        case TCaptureRecord::Operation::ConnectionQuery: return "query";
    }
    // Reached only by a value outside the enumeration. With no default label in the switch, the
    // compiler can warn when a new operation is not named above.
    return "?";
}

// Builds the text from the operation, for a transfer also the device address, sub-address and
// bytes, and last the outcome. A successful write to sub-address 0x07 starts "write 0x36 0x07 ["
// and ends "] ok"; a connection query is just "query" and its outcome.
std::string TransactionText(const TCaptureRecord& r) {
    std::string text = OperationName(r);
    if (r.IsTransfer()) {
        // The record holds the 7-bit address, while messages show the 8-bit form: 0x1B shifted
        // left by one gives 0x36. The shift yields an int, hence the cast back to a byte for Hex.
        text += " " + Hex(static_cast<std::uint8_t>(r.address7 << 1)) + " " + Hex(r.subAddress);
        if (r.byteCount > 0) text += " [" + BytesText(r) + "]";
    }
    return text + " " + OutcomeText(r);
}

// The error texts in set_input_clock spell out these two lists by hand, so a change here has to be
// made there too.
constexpr std::array kRates{32000, 38000, 44100, 48000, 88200, 96000, 176400, 192000};
constexpr std::array kRatios{64, 128, 192, 256, 384, 512, 768};

}   // namespace

// py::cast copies an object given as an lvalue, so the Python Transaction stays valid after the
// vector of records it came from is gone. The class must already be registered by
// AddSimulationBindings.
py::object TransactionObject(const TCaptureRecord& record) { return py::cast(record); }

void AddSimulationBindings(py::module_& m, py::class_<TPythonChip>& chip) {
    py::class_<TCaptureRecord>(m, "Transaction",
                               "One call to the adapter as the capture noted it: a register write or read,\n"
                               "a reset pulse or a connection query.")
        .def_property_readonly("operation", &OperationName, "\"write\", \"read\", \"reset\" or \"query\".")
        .def_property_readonly(
            "address", [](const TCaptureRecord& r) { return r.IsTransfer() ? r.address7 << 1 : 0; },
            "The device address of a transfer in 8-bit form (0x36); 0 for the others.")
        .def_readonly("sub", &TCaptureRecord::subAddress, "The sub-address of a transfer.")
        .def_property_readonly(
            "data",
            [](const TCaptureRecord& r) {
                // The length is passed explicitly because register data may contain zero bytes,
                // which would end a C string early.
                return py::bytes(reinterpret_cast<const char*>(r.bytes.data()), r.byteCount);
            },
            "The bytes written, or the bytes a read brought (the first 64 of a longer one).")
        .def_readonly("count", &TCaptureRecord::count, "How many bytes the transfer asked for.")
        .def_property_readonly("ok", &TCaptureRecord::Succeeded, "Whether the call succeeded.")
        .def_property_readonly(
            "outcome", [](const TCaptureRecord& r) { return OutcomeText(r); },
            "The outcome as the capture window shows it: \"ok\", \"NAK (1)\", ...")
        .def_property_readonly(
            "time", [](const TCaptureRecord& r) { return static_cast<double>(r.timeNs) * 1e-9; },
            "When the call began, in seconds from the capture layer's start.")
        .def_property_readonly(
            "duration", [](const TCaptureRecord& r) { return static_cast<double>(r.durationNs) * 1e-9; },
            "How long it took, in seconds.")
        .def("__str__", &TransactionText, "__str__(self, /)\n--\n\nThe transaction as the logger writes it.")
        .def(
            "__repr__", [](const TCaptureRecord& r) { return "<tessavo.Transaction " + TransactionText(r) + ">"; },
            "__repr__(self, /)\n--\n\n");

    py::class_<TCapture>(m, "Capture",
                         "What chip.capture() returns: a context manager giving the list of\n"
                         "transactions made inside the with block.")
        .def(
            "__enter__",
            [](TCapture& c) {
                // Done under the GIL without waiting for the Chip's turn. Locked decides whether
                // to note transactions before it releases the GIL, so a call already running in
                // another thread keeps the decision it started with.
                c.chipObject.cast<TPythonChip&>().captures.push_back(c.log);
                return c.log;
            },
            "__enter__(self, /)\n--\n\nStarts filling the list and returns it.")
        .def(
            "__exit__",
            [](TCapture& c, const py::object&, const py::object&, const py::object&) {
                auto& open = c.chipObject.cast<TPythonChip&>().captures;
                // Compares by identity, since two captures may hold lists with equal contents. One
                // entry is removed per exit, which keeps nested use of one Capture balanced, and
                // an exit without an enter finds nothing to remove.
                for (auto it = open.begin(); it != open.end(); ++it)
                    if (it->is(c.log)) {
                        open.erase(it);
                        // Erasing invalidates the iterator, so the loop must not go on.
                        break;
                    }
            },
            "exc_type"_a, "exc"_a, "tb"_a, "__exit__(self, exc_type, exc, tb, /)\n--\n\nStops filling the list.");

    py::class_<TSimulation>(m, "Simulation",
                            "The simulated board behind a sim Chip, and the faults the Simulation menu puts it in.")
        .def(
            "unplug",
            [](const TSimulation& s) {
                s.OnBoard([](TSimulatedBoard& b) {
                    b.SetAdapterPlugged(false);
                    // A placeholder, because Locked needs a result to store. The outer lambda
                    // drops it and Python gets None.
                    return 0;
                });
            },
            "unplug(self)\n--\n\nPulls the adapter out: every call fails as with no adapter.")
        .def(
            "replug",
            [](const TSimulation& s) {
                s.OnBoard([](TSimulatedBoard& b) {
                    b.SetAdapterPlugged(true);
                    return 0;
                });
            },
            "replug(self)\n--\n\nPlugs the adapter back in.")
        .def(
            "power_off",
            [](const TSimulation& s) {
                s.OnBoard([](TSimulatedBoard& b) {
                    b.SetChipPowered(false);
                    return 0;
                });
            },
            "power_off(self)\n--\n\nSwitches the chip off: transfers are not acknowledged.")
        .def(
            "power_on",
            [](const TSimulation& s) {
                s.OnBoard([](TSimulatedBoard& b) {
                    b.SetChipPowered(true);
                    return 0;
                });
            },
            "power_on(self)\n--\n\nSwitches the chip on: every register back to its power-up value.")
        .def(
            "fail_next",
            [](const TSimulation& s, int n) {
                if (n < 0) throw py::value_error("fail_next takes a count of 0 or more, not " + std::to_string(n));
                // Fetched here, while the GIL is still held; the body below runs without it.
                TPythonChip& chip = s.Chip();
                s.OnBoard([&](TSimulatedBoard& b) {
                    // The count and the board's switch change in the same turn, so no other call
                    // sees one without the other. A new count replaces what was left of the old
                    // one: 3 and then 0 leaves no failures pending.
                    chip.failRemaining = n;
                    b.SetCallsFail(n > 0);
                    return 0;
                });
            },
            "n"_a,
            "fail_next(self, n)\n--\n\n"
            "Makes the next n calls to the adapter fail (transfers, and the connection query\n"
            "that follows a failure); 0 ends it.")
        .def(
            "set_input_clock",
            [](const TSimulation& s, int rate, int ratio) {
                // Both arguments are checked before taking a turn, so a refused request changes
                // nothing on the board. Each is checked on its own: every listed rate goes with
                // every listed ratio.
                if (std::find(kRates.begin(), kRates.end(), rate) == kRates.end())
                    throw py::value_error("rate " + std::to_string(rate) +
                                          " is not one of 32000, 38000, 44100, 48000, 88200, 96000, 176400, 192000");
                if (std::find(kRatios.begin(), kRatios.end(), ratio) == kRatios.end())
                    throw py::value_error("ratio " + std::to_string(ratio) +
                                          " is not one of 64, 128, 192, 256, 384, 512, 768");
                s.OnBoard([&](TSimulatedBoard& b) {
                    b.SetInputClock(rate, ratio);
                    return 0;
                });
            },
            "rate"_a, "ratio"_a,
            "set_input_clock(self, rate, ratio)\n--\n\n"
            "The input clocks the chip sees: a sample rate in Hz and the master clock ratio;\n"
            "register 0x00 reports what it detects.")
        .def_property(
            "latency",
            [](const TSimulation& s) {
                // A duration counted in double keeps the fraction: 1,500,000 ns reads as 1.5.
                return s.OnBoard(
                    [](TSimulatedBoard& b) { return std::chrono::duration<double, std::milli>(b.Latency()).count(); });
            },
            [](const TSimulation& s, double ms) {
                // Written as a negated range so that NaN, which fails both comparisons, is refused
                // too.
                if (!(ms >= 0.0 && ms <= 1000.0))
                    throw py::value_error("latency is in milliseconds per transfer from 0 to 1000");
                s.OnBoard([&](TSimulatedBoard& b) {
                    // Milliseconds to whole nanoseconds: 2.5 becomes 2,500,000. Rounding keeps a
                    // product just under a whole number from losing a nanosecond.
                    b.SetLatency(std::chrono::nanoseconds(std::llround(ms * 1e6)));
                    return 0;
                });
            },
            "The time every transfer takes, in milliseconds (0 to 1000), as sim,latency= gives it.");

    chip.def_property_readonly(
            "simulation",
            [](const py::object& self) {
                TPythonChip& c = self.cast<TPythonChip&>();
                // Reading the property takes a turn on the Chip, so it waits for a running call
                // and raises ValueError once the Chip is closed.
                const bool simulated = c.Locked([](TChipSession& s) { return s.Board() != nullptr; });
                if (!simulated)
                    throw py::value_error("chip.simulation is there for a sim adapter only, not " + c.Adapter());
                return TSimulation{self};
            },
            "The simulated board (a tessavo.Simulation) of a sim Chip; ValueError for another adapter.")
        .def(
            "capture",
            [](const py::object& self) {
                // Each call makes a fresh list, and nothing is collected until __enter__ adds that
                // list to the Chip's open captures.
                return TCapture{self, py::list()};
            },
            "capture(self)\n--\n\n"
            "A context manager for the bus capture: `with chip.capture() as log:` gives a list\n"
            "that fills with a tessavo.Transaction for every call to the adapter inside the block.\n"
            "The same transactions go to the logger \"tessavo\" at DEBUG when it has a handler.");
}
