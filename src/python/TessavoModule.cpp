// The Python module `tessavo`: the chip session, the biquad designer and the
// response as Python objects. A thin skin: every call goes to the same
// Qt-free code as tessavo-cli and the window; here only arguments are
// checked, the GIL released around transfers and failures turned into
// Python's exceptions.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/Conversions.h"
#include "dsp/BiquadDesign.h"
#include "dsp/BiquadResponse.h"
#include "model/ConfigDataUnit.h"
#include "model/RegularFile.h"
#include "python/SignalClose.h"
#include "session/ChipSession.h"
#include "session/TerminationSignals.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace {

// Raised as tessavo.LinkError(errno, message), an OSError.
struct TLinkErrorCpp {
    int errorNumber;
    std::string message;
};
// Raised as OSError(errno, strerror, filename): Python picks
// FileNotFoundError, IsADirectoryError, PermissionError, ... by errno.
struct TFileErrorCpp {
    int errorNumber;
    std::string reason;
    std::string fileName;
};
// Raised as tessavo.DesignError, a ValueError.
struct TDesignErrorCpp {
    std::string message;
};

PyObject* gLinkError = nullptr;
PyObject* gDesignError = nullptr;

// A register as messages name it ("0x1B").
std::string Hex(std::uint8_t value) { return HexText(value, HexCase::Upper, "0x"); }

[[noreturn]] void ThrowLink(const TSessionFailure& failure) {
    throw TLinkErrorCpp{failure.errorNumber ? failure.errorNumber : EIO, failure.message};
}

std::string ReadFileOrThrow(const std::filesystem::path& file) {
    const std::string path = file.string();
    std::string text, why;
    int errorNumber = 0;
    if (!ReadRegularFile(path, text, why, errorNumber)) throw TFileErrorCpp{errorNumber ? errorNumber : EIO, why, path};
    return text;
}

// The installed register map, used when neither map_file nor the current
// directory gives one: found from the module's own file, so a staged or
// unpacked install works too.
std::string InstalledMap() {
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<void*>(&InstalledMap), &info) || !info.dli_fname) return {};
    return (std::filesystem::path(info.dli_fname).parent_path() / TESSAVO_MAP_FROM_MODULE).lexically_normal().string();
}

class TChip {
public:
    TChip(const std::string& adapter, const std::optional<std::filesystem::path>& mapFile) : adapter(adapter) {
        auto opened = std::make_unique<TChipSession>();
        const std::string mapPath = TChipSession::FindMap(
            mapFile ? std::optional<std::string>(mapFile->string()) : std::nullopt, InstalledMap());
        {
            py::gil_scoped_release release;
            if (const auto failure = opened->LoadMap(mapPath)) {
                // A file with NUL bytes, or one that cannot be read.
                if (failure->errorNumber == 0) throw py::value_error(failure->message);
                throw TFileErrorCpp{failure->errorNumber, std::strerror(failure->errorNumber), mapPath};
            }
            if (const auto failure = opened->Open(adapter)) {
                // A malformed string, or a state file that cannot be read.
                if (failure->errorNumber == 0) throw py::value_error(failure->message);
                throw TFileErrorCpp{failure->errorNumber, failure->message, {}};
            }
            if (const auto failure = opened->Connect()) ThrowLink(*failure);
        }
        session = std::move(opened);
        termination::AddEndWork(this, [this] {
            try {
                Close(false);
            } catch (const TFileErrorCpp& e) {
                std::fprintf(stderr, "tessavo: cannot write the board state %s: %s\n", e.fileName.c_str(),
                             e.reason.c_str());
            }
        });
        WatchTerminationInPython();
    }
    ~TChip() { termination::RemoveEndWork(this); }
    TChip(const TChip&) = delete;
    TChip& operator=(const TChip&) = delete;

    // Every call on the chip: without the GIL, one at a time.
    template <typename F>
    auto Locked(F&& body) {
        py::gil_scoped_release release;
        std::lock_guard lock(mutex);
        if (!session) throw py::value_error("I/O operation on a closed Chip");
        return body(*session);
    }

    // A register as Python names it: its sub-address or its map name. Read
    // with the GIL; looked up in the map under the chip's lock (Mapped).
    struct TRegisterArgument {
        int subAddress = -1;
        std::string name;
    };

    static TRegisterArgument Argument(const py::object& reg) {
        if (py::isinstance<py::str>(reg)) return {-1, reg.cast<std::string>()};
        if (!py::isinstance<py::int_>(reg) || py::isinstance<py::bool_>(reg))
            throw py::type_error("a register is an int (its sub-address) or a str (its map name)");
        const long long value = reg.cast<long long>();
        if (value < 0 || value > 0xFF)
            throw py::value_error("register " + std::to_string(value) + " is outside 0..255");
        return {static_cast<int>(value), {}};
    }

    static std::uint8_t Mapped(TChipSession& s, const TRegisterArgument& reg) {
        if (reg.subAddress < 0) {
            const auto sub = s.FindRegister(reg.name);
            if (!sub) throw py::value_error("no register named '" + reg.name + "' in the register map");
            return *sub;
        }
        const auto sub = static_cast<std::uint8_t>(reg.subAddress);
        if (s.Image().FindIndex(sub) == -1)
            throw py::value_error("register " + Hex(sub) + " is not in the register map");
        return sub;
    }

    std::uint8_t RegisterNamed(const std::string& name) {
        return Locked([&](TChipSession& s) { return Mapped(s, {-1, name}); });
    }

    py::bytes Get(const py::object& reg) {
        const TRegisterArgument argument = Argument(reg);
        const std::vector<std::uint8_t> bytes = Locked([&](TChipSession& s) {
            const std::uint8_t sub = Mapped(s, argument);
            Ready(s);
            auto read = s.ReadRegister(sub);
            if (const auto failure = s.BusFailure()) ThrowLink(*failure);
            return read;
        });
        return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }

    void Set(const py::object& reg, const py::object& data) {
        const TRegisterArgument argument = Argument(reg);
        const std::vector<std::uint8_t> bytes = Bytes(data);
        Locked([&](TChipSession& s) {
            const std::uint8_t sub = Mapped(s, argument);
            const std::uint32_t n = s.Image().GetByteCountOf(sub);
            if (bytes.size() != n)
                throw py::value_error("register " + Hex(sub) + " takes " + std::to_string(n) +
                                      (n == 1 ? " byte, not " : " bytes, not ") + std::to_string(bytes.size()));
            Ready(s);
            s.WriteRegister(sub, bytes);
            if (const auto failure = s.BusFailure()) ThrowLink(*failure);
            return 0;
        });
    }

    void Load(const std::filesystem::path& path) {
        Locked([&](TChipSession& s) {
            const std::string text = ReadFileOrThrow(path);
            TRegisterLines lines;
            if (const auto refused = s.RegisterLines(path.string(), text, false, lines))
                throw py::value_error(refused->message);
            Ready(s);
            s.Load(text);
            if (const auto failure = s.BusFailure()) ThrowLink(*failure);
            return 0;
        });
    }

    py::list Verify(const std::filesystem::path& path) {
        const auto differences = Locked([&](TChipSession& s) {
            const std::string text = ReadFileOrThrow(path);
            TRegisterLines lines;
            if (const auto refused = s.RegisterLines(path.string(), text, true, lines))
                throw py::value_error(refused->message);
            Ready(s);
            std::optional<TSessionFailure> failure;
            auto found = s.Verify(lines, failure);
            if (failure) ThrowLink(*failure);
            return found;
        });
        py::list out;
        for (const TRegisterDifference& d : differences)
            out.append(py::make_tuple(d.subAddress, d.name,
                                      py::bytes(reinterpret_cast<const char*>(d.file.data()), d.file.size()),
                                      py::bytes(reinterpret_cast<const char*>(d.chip.data()), d.chip.size())));
        return out;
    }

    std::string Dump(const std::optional<int>& first, const std::optional<int>& last) {
        for (const auto& [bound, what] : {std::pair{first, "first"}, std::pair{last, "last"}})
            if (bound && (*bound < 0 || *bound > 0xFF))
                throw py::value_error(std::string(what) + " register " + std::to_string(*bound) + " is outside 0..255");
        return Locked([&](TChipSession& s) {
            Ready(s);
            std::string text = first || last ? s.Dump(static_cast<std::uint8_t>(first.value_or(0x00)),
                                                      static_cast<std::uint8_t>(last.value_or(0xFF)))
                                             : s.Dump();
            if (const auto failure = s.BusFailure()) ThrowLink(*failure);
            return text;
        });
    }

    void Reset() {
        Locked([&](TChipSession& s) {
            if (const auto failure = s.Reset()) ThrowLink(*failure);
            return 0;
        });
    }

    py::list Registers() {
        const auto rows = Locked([](TChipSession& s) { return s.Registers(); });
        py::list out;
        for (const TRegisterRow& r : rows) out.append(py::make_tuple(r.subAddress, r.name, r.byteCount));
        return out;
    }

    // A board state that cannot be written back keeps the Chip open, so
    // nothing acknowledged is lost: close() again once there is room, or
    // close(discard=True) to let it go unwritten.
    void Close(bool discard) {
        std::optional<TSessionFailure> failure;
        std::string stateFile;
        {
            py::gil_scoped_release release;
            std::lock_guard lock(mutex);
            if (!session) return;
            if (!discard) failure = session->WriteBack();
            if (failure) {
                stateFile = session->StateFile();
            } else {
                if (discard) session->Discard();
                session->Close();
                session.reset();
            }
        }
        if (failure) throw TFileErrorCpp{failure->errorNumber, std::strerror(failure->errorNumber), stateFile};
        termination::RemoveEndWork(this);
    }

    bool Closed() {
        std::lock_guard lock(mutex);
        return !session;
    }

    std::string Adapter() const { return adapter; }

private:
    // After a failed transfer the link holds back every transfer until the
    // adapter is asked again; a test bench expects the next call to try.
    static void Ready(TChipSession& s) {
        if (s.Link().IsUsbConnected() && s.Link().IsBusOk()) return;
        if (const auto failure = s.Connect()) ThrowLink(*failure);
    }

    // bytes, bytearray, memoryview, or a sequence of ints 0..255.
    static std::vector<std::uint8_t> Bytes(const py::object& data) {
        if (py::isinstance<py::bytes>(data) || py::isinstance<py::bytearray>(data) ||
            py::isinstance<py::memoryview>(data)) {
            const std::string raw = py::module_::import("builtins").attr("bytes")(data).cast<std::string>();
            return {raw.begin(), raw.end()};
        }
        if (py::isinstance<py::str>(data) || !py::isinstance<py::iterable>(data))
            throw py::type_error("data is bytes or a sequence of ints 0..255");
        std::vector<std::uint8_t> bytes;
        for (const py::handle item : data) {
            if (!py::isinstance<py::int_>(item) || py::isinstance<py::bool_>(item))
                throw py::type_error("data holds " + std::string(py::str(py::type::of(item).attr("__name__"))) +
                                     ", not an int 0..255");
            const long long value = item.cast<long long>();
            if (value < 0 || value > 0xFF)
                throw py::value_error("byte " + std::to_string(value) + " is outside 0..255");
            bytes.push_back(static_cast<std::uint8_t>(value));
        }
        return bytes;
    }

    std::mutex mutex;
    std::unique_ptr<TChipSession> session;   // null once closed
    std::string adapter;
};

// One designed biquad with its quantisation report.
struct TSection {
    TDesignedBiquad biquad;
    TQuantisationReport report;
};

py::list Design(const std::string& type, double fs, double f0, double q, double slope, double gain) {
    const auto kind = BiquadTypeFromName(type);
    if (!kind) {
        std::string names;
        for (TBiquadType t : kBiquadTypes) {
            if (!names.empty()) names += ", ";
            names += BiquadTypeName(t);
        }
        throw TDesignErrorCpp{"unknown biquad type '" + type + "': one of " + names};
    }
    const TDesignRequest request{*kind, fs, f0, q, slope, gain};
    std::vector<TSection> sections;
    {
        py::gil_scoped_release release;
        const TDesignResult result = DesignBiquad(request);
        if (!result.ok()) throw TDesignErrorCpp{"cannot design " + DescribeDesign(request) + ": " + result.refusal};
        for (const TDesignedBiquad& b : result.biquads) sections.push_back({b, ReportQuantisation(b, fs)});
    }
    py::list out;
    for (TSection& s : sections) out.append(py::cast(std::move(s)));
    return out;
}

// Levels of the sections in series, as the chip runs them (their words).
py::object Response(const py::iterable& sections, double fs, const py::object& freqs) {
    std::vector<TBiquad> biquads;
    for (const py::handle item : sections) {
        if (!py::isinstance<TSection>(item)) throw py::type_error("sections are what tessavo.design returns");
        biquads.push_back(item.cast<const TSection&>().biquad.QuantisedBiquad());
    }
    if (!(fs > 0.0)) throw py::value_error("fs must be a positive sample rate");
    std::vector<double> frequencies;
    for (const py::handle f : freqs) frequencies.push_back(f.cast<double>());
    std::vector<double> levels;
    {
        py::gil_scoped_release release;
        levels = ResponseLevelsAt(biquads, fs, frequencies);
    }
    py::list out;
    for (double level : levels) out.append(level);
    // A numpy array in, a numpy array out.
    const py::module_ sys = py::module_::import("sys");
    if (sys.attr("modules").contains("numpy")) {
        const py::object numpy = py::module_::import("numpy");
        if (py::isinstance(freqs, numpy.attr("ndarray"))) return numpy.attr("asarray")(out, "dtype"_a = "float64");
    }
    return out;
}

}   // namespace

PYBIND11_MODULE(tessavo, m) {
    m.doc() =
        "The QXA2740 audio processor from Python: read and write its registers through the same\n"
        "adapters as tessavo-cli, load and verify configuration files, design biquads.\n\n"
        "    with tessavo.Chip(\"sim\") as chip:\n"
        "        chip.set(0x07, b\"\\x30\")\n"
        "        assert chip.get(0x07) == b\"\\x30\"\n";
    m.attr("__version__") = TESSAVO_VERSION;

    gLinkError = PyErr_NewExceptionWithDoc(
        "tessavo.LinkError",
        "The adapter or the chip failed (an OSError): errno says how, the message names the register\n"
        "and the adapter.",
        PyExc_OSError, nullptr);
    gDesignError = PyErr_NewExceptionWithDoc("tessavo.DesignError",
                                             "The designer refused the request (a ValueError); the message says why.",
                                             PyExc_ValueError, nullptr);
    m.attr("LinkError") = py::handle(gLinkError);
    m.attr("DesignError") = py::handle(gDesignError);
    // pybind11 takes a function of an exception_ptr by value.
    py::register_exception_translator([](std::exception_ptr p) {   // NOLINT(performance-unnecessary-value-param)
        try {
            if (p) std::rethrow_exception(p);
        } catch (const TLinkErrorCpp& e) {
            PyErr_SetObject(gLinkError, py::make_tuple(e.errorNumber, e.message).ptr());
        } catch (const TFileErrorCpp& e) {
            const py::tuple args = e.fileName.empty() ? py::make_tuple(e.errorNumber, e.reason)
                                                      : py::make_tuple(e.errorNumber, e.reason, e.fileName);
            PyErr_SetObject(PyExc_OSError, args.ptr());
        } catch (const TDesignErrorCpp& e) {
            PyErr_SetString(gDesignError, e.message.c_str());
        }
    });

    py::class_<TChip>(m, "Chip",
                      "An open QXA2740 behind an adapter.\n\n"
                      "adapter is an adapter string of tessavo-cli --adapter: \"sim\" (the simulated board),\n"
                      "\"sim,state=FILE\" (the simulated board kept in FILE, written back at close()),\n"
                      "\"/dev/i2c-N\" or \"name=NAME\", the last two optionally with \",reset=gpiochipN:LINE\".\n"
                      "map_file is the register map; by default QXA2740.addr in the current directory, else\n"
                      "the installed one.\n\n"
                      "A context manager: `with tessavo.Chip() as chip:` closes it at the end. Calls release\n"
                      "the GIL and are serialised, so one Chip may be shared by threads.\n\n"
                      "Raises ValueError for a malformed adapter string, OSError (FileNotFoundError, ...)\n"
                      "for a map or state file that cannot be read, LinkError when the adapter is absent.")
        .def(py::init<const std::string&, const std::optional<std::filesystem::path>&>(), "adapter"_a = "sim",
             "map_file"_a = py::none())
        .def("get", &TChip::Get, "reg"_a,
             "Reads the register (its sub-address, or its map name) from the chip: as many\n"
             "bytes as the map gives it. ValueError for a register not in the map, LinkError when the\n"
             "transfer fails.")
        .def("set", &TChip::Set, "reg"_a, "data"_a,
             "Writes the register: data is bytes or a sequence of ints 0..255, exactly the\n"
             "register's byte count (ValueError otherwise). LinkError when the transfer fails.")
        .def("load", &TChip::Load, "path"_a,
             "What File > Load does: register 0x0F all ones, the file's register lines sent in\n"
             "order (Q1 and Q2 lines are not sent), 0x0F all zeros. ValueError, before the chip is\n"
             "touched, for a file with NUL bytes (a binary file) or with no register line of the map.")
        .def("verify", &TChip::Verify, "path"_a,
             "Reads back every register the configuration file names; a list of\n"
             "(reg, name, file_bytes, chip_bytes) for those that differ, empty when all match.\n"
             "ValueError for a file with NUL bytes or with no register line of the map.")
        .def("dump", &TChip::Dump, "first"_a = py::none(), "last"_a = py::none(),
             "Reads the registers and returns them as a configuration\n"
             "file: without a range the text File > Save As writes, with one every mapped register of\n"
             "first..last (last defaults to 0xFF, first to 0x00). The text of tessavo-cli dump.")
        .def("reset", &TChip::Reset,
             "Pulses the chip's reset line (when the adapter has one), then reads every\n"
             "register back. LinkError when the pulse or a read fails.")
        .def_property_readonly("registers", &TChip::Registers,
                               "The map's registers in map order: a list of (reg, name, byte_count).")
        .def("register", &TChip::RegisterNamed, "name"_a,
             "The sub-address of the register the map calls name (case ignored);\n"
             "ValueError when there is none.")
        .def("close", &TChip::Close, "discard"_a = false,
             "Lets go of the adapter; a sim,state= board writes its registers back to its file\n"
             "first. When that fails, OSError with the system's errno (ENOSPC on a full disk) and the\n"
             "file's name, and the Chip stays open: close() again once the file can be written, or\n"
             "close(discard=True) to let the board go unwritten. Closing twice is harmless; other\n"
             "calls on a closed Chip raise ValueError.")
        .def_property_readonly("closed", &TChip::Closed, "True once close() was called.")
        .def_property_readonly("adapter", &TChip::Adapter, "The adapter string the Chip was opened with.")
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__", [](TChip& chip, const py::args&) { chip.Close(false); })
        .def("__repr__", [](TChip& chip) {
            return "<tessavo.Chip adapter=" + std::string(py::repr(py::str(chip.Adapter()))) +
                   (chip.Closed() ? " closed>" : ">");
        });

    py::class_<TQuantisationReport>(m, "Report",
                                    "What rounding to 5.23 words does to a designed biquad, as the designer\n"
                                    "window reports it.")
        .def_readonly("pole_radius", &TQuantisationReport::poleRadius, "Modulus of the largest pole.")
        .def_readonly("pole_angle_degrees", &TQuantisationReport::poleAngleDegrees, "Its angle, 0..180 degrees.")
        .def_readonly("pole_frequency_hz", &TQuantisationReport::poleFrequencyHz,
                      "The frequency that angle stands for.")
        .def_readonly("stable", &TQuantisationReport::stable, "Whether every pole is inside the unit circle.")
        .def_readonly("max_deviation_db", &TQuantisationReport::maxDeviationDb,
                      "Largest level difference, quantised against exact, in dB.")
        .def_readonly("worst_frequency_hz", &TQuantisationReport::worstFrequencyHz, "Where it is.")
        .def_readonly("warns", &TQuantisationReport::warns, "Whether that difference is above 0.1 dB.")
        .def("__repr__", [](const TQuantisationReport& r) {
            return "Report(pole_radius=" + std::string(py::repr(py::float_(r.poleRadius))) +
                   ", stable=" + (r.stable ? "True" : "False") +
                   ", max_deviation_db=" + std::string(py::repr(py::float_(r.maxDeviationDb))) +
                   ", warns=" + (r.warns ? "True" : "False") + ")";
        });

    py::class_<TSection>(m, "Section", "One designed biquad, as tessavo.design returns it.")
        .def_property_readonly(
            "coefficients",
            [](const TSection& s) {
                const auto& c = s.biquad.exact;
                return py::make_tuple(c[0], c[1], c[2], c[3], c[4]);
            },
            "(b0, b1, b2, a1, a2) as designed, divided by a0, in the chip's sign convention\n"
            "(H = B / (1 - a1 z^-1 - a2 z^-2)).")
        .def_property_readonly(
            "words",
            [](const TSection& s) {
                const auto& w = s.biquad.words;
                return py::make_tuple(w[0], w[1], w[2], w[3], w[4]);
            },
            "The five nearest 5.23 words, as ints.")
        .def_property_readonly(
            "bytes",
            [](const TSection& s) {
                return py::bytes(reinterpret_cast<const char*>(s.biquad.bytes.data()), s.biquad.bytes.size());
            },
            "The register's 20 bytes: b0 first, each word most significant byte first.")
        .def_readonly("report", &TSection::report, "The quantisation report (a tessavo.Report).")
        .def("__repr__", [](const TSection& s) {
            return "Section(coefficients=" + std::string(py::repr(py::cast(s).attr("coefficients"))) + ")";
        });

    m.def("design", &Design, "type"_a, "fs"_a, "f0"_a, "q"_a = kDefaultQ, "slope"_a = kDefaultSlope, "gain"_a = 0.0,
          ""
          "Designs the channel-6 biquad as the BiQuad Designer does. type: peaking, lowshelf,\n"
          "highshelf, lowpass, highpass, bandpass, notch, allpass, lr4-lowpass, lr4-highpass (the\n"
          "last two give two sections, one for each biquad). fs, f0 in Hz, gain in dB. Raises\n"
          "DesignError (a ValueError) with the designer's reason when it refuses.");
    m.def("response", &Response, "sections"_a, "fs"_a, "freqs"_a,
          ""
          "The level in dB of the sections in series (their 5.23 words, as the chip runs them) at\n"
          "each frequency of freqs (Hz); NaN where it is not finite. A numpy array of frequencies\n"
          "gives a numpy array.");
}
