// The Chip's register commands in Python: get, set, load, verify, dump,
// reset and the map's registers, each a call to the session in the Chip's
// turn.
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <cerrno>

#include "model/RegularFile.h"
#include "python/PythonChip.h"

using namespace pybind11::literals;

namespace {

// Reads a whole file for load and verify, or throws a TFileErrorCpp with an error number, a reason
// and the path. An empty name is refused as ENOENT before the disk is asked, and what only words
// that message: "the configuration file's file name is empty".
std::string ReadFileOrThrow(const std::filesystem::path& file, const char* what) {
    const std::string path = file.string();
    if (path.empty()) throw TFileErrorCpp{ENOENT, std::string("the ") + what + "'s file name is empty", path};
    std::string text, why;
    int errorNumber = 0;
    // A failure that comes without a system error number goes out as EIO, so the exception's
    // number is not 0.
    if (!ReadRegularFile(path, text, why, errorNumber)) throw TFileErrorCpp{errorNumber ? errorNumber : EIO, why, path};
    return text;
}

// Copies the bytes into a new Python object, so the vector may go afterwards. TPythonChip::Bytes
// goes the other way, from Python data to a vector.
py::bytes Bytes(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Resolves the register first, so an unknown one is refused before the chip's turn is taken. The
// session keeps a bus failure for the caller to ask about, so the read is followed by a BusFailure
// check within the same turn; without it a failed read would come back as data.
py::bytes Get(TPythonChip& chip, const py::handle& reg) {
    const std::uint8_t sub = chip.Register(reg);
    return Bytes(chip.Locked([&](TChipSession& s) {
        TPythonChip::Ready(s);
        auto read = s.ReadRegister(sub);
        if (const auto failure = s.BusFailure()) ThrowLink(*failure);
        return read;
    }));
}

// The register takes exactly as many bytes as the map gives it, and data of another length is
// refused before the chip's turn is taken. For a 4-byte register, 3 bytes give the message "takes
// 4 bytes, not 3".
void Set(TPythonChip& chip, const py::handle& reg, const py::handle& data) {
    const std::uint8_t sub = chip.Register(reg);
    const std::uint32_t n = chip.ByteCount(sub);
    const std::vector<std::uint8_t> bytes = TPythonChip::Bytes(data, n, "register " + Hex(sub));
    if (bytes.size() != n)
        throw py::value_error("register " + Hex(sub) + " takes " + std::to_string(n) +
                              (n == 1 ? " byte, not " : " bytes, not ") + std::to_string(bytes.size()));
    chip.Locked([&](TChipSession& s) {
        TPythonChip::Ready(s);
        s.WriteRegister(sub, bytes);
        if (const auto failure = s.BusFailure()) ThrowLink(*failure);
        // Locked returns what the callable returns; this 0 only gives it a value, and nothing uses
        // it.
        return 0;
    });
}

void Load(TPythonChip& chip, const std::filesystem::path& path) {
    chip.Locked(
        [&](TChipSession& s) {
            // The file is read and checked before Ready and the load itself, so a missing or
            // refused file ends the command before any register line is sent.
            const std::string text = ReadFileOrThrow(path, "configuration file");
            TRegisterLines lines;
            // lines serves only this check; the session's Load is given the text itself.
            if (const auto refused = s.RegisterLines(path.string(), text, false, lines))
                throw py::value_error(refused->message);
            TPythonChip::Ready(s);
            s.Load(text);
            if (const auto failure = s.BusFailure()) ThrowLink(*failure);
            return 0;
        },
        true);
}

// Compares a configuration file with the chip. The differences leave the turn as C++ structs, and
// the Python tuples are built from them afterwards. A bus failure throws, so no partial list is
// returned.
py::list Verify(TPythonChip& chip, const std::filesystem::path& path) {
    const auto differences = chip.Locked(
        [&](TChipSession& s) {
            const std::string text = ReadFileOrThrow(path, "configuration file");
            TRegisterLines lines;
            if (const auto refused = s.RegisterLines(path.string(), text, true, lines))
                throw py::value_error(refused->message);
            TPythonChip::Ready(s);
            // The session's Verify reports a failure through this argument, where Load has to ask
            // BusFailure.
            std::optional<TSessionFailure> failure;
            auto found = s.Verify(lines, failure);
            if (failure) ThrowLink(*failure);
            return found;
        },
        true);
    py::list out;
    for (const TRegisterDifference& d : differences)
        out.append(py::make_tuple(d.subAddress, d.name, Bytes(d.file), Bytes(d.chip)));
    return out;
}

// Turns a Python argument into an int that fits one byte, so callers can cast it to uint8_t
// without losing anything. Objects with __index__, such as numpy integers, are taken. bool is
// refused by name because it is a subclass of int, and True would otherwise pass as 1.
int Bound(const py::handle& value, const char* what) {
    PyObject* o = value.ptr();
    if (PyBool_Check(o) || PyFloat_Check(o) || !PyIndex_Check(o))
        throw py::type_error(std::string(what) + " is an int 0..255, not " + Py_TYPE(o)->tp_name);
    // PyNumber_Index returns a new reference, which reinterpret_steal takes over and later
    // releases.
    const auto n = py::reinterpret_steal<py::object>(PyNumber_Index(o)).cast<long long>();
    if (n < 0 || n > 0xFF)
        throw py::value_error(std::string(what) + " register " + std::to_string(n) + " is outside 0..255");
    return static_cast<int>(n);
}

// Returns the registers as configuration text, in full or for a range. None is kept apart from a
// number: dump(0, 255) makes the ranged call, while dump() makes the one without arguments. With
// one end given the other falls to its limit, so dump(0x10) asks for 0x10 to 0xFF.
std::string Dump(TPythonChip& chip, const py::object& firstArg, const py::object& lastArg) {
    const std::optional<int> first = firstArg.is_none() ? std::nullopt : std::optional(Bound(firstArg, "first"));
    const std::optional<int> last = lastArg.is_none() ? std::nullopt : std::optional(Bound(lastArg, "last"));
    // Only two given ends can be out of order, as the defaults are the lowest and highest values.
    // Equal ends pass and ask for a single sub-address.
    if (first && last && *first > *last)
        throw py::value_error("first register " + Hex(static_cast<std::uint8_t>(*first)) + " is after last register " +
                              Hex(static_cast<std::uint8_t>(*last)));
    return chip.Locked(
        [&](TChipSession& s) {
            TPythonChip::Ready(s);
            std::string text = first || last ? s.Dump(static_cast<std::uint8_t>(first.value_or(0x00)),
                                                      static_cast<std::uint8_t>(last.value_or(0xFF)))
                                             : s.Dump();
            // A failed read throws here, so the text of an incomplete dump does not reach the
            // caller.
            if (const auto failure = s.BusFailure()) ThrowLink(*failure);
            return text;
        },
        true);
}

void Reset(TPythonChip& chip) {
    chip.Locked(
        [&](TChipSession& s) {
            // The session's Reset hands its failure back itself, so BusFailure is not asked.
            if (const auto failure = s.Reset()) ThrowLink(*failure);
            return 0;
        },
        true);
}

py::list Registers(TPythonChip& chip) {
    // The rows are copied out during the turn and become Python tuples after it.
    const auto rows = chip.Locked([](TChipSession& s) { return s.Registers(); });
    py::list out;
    for (const TRegisterRow& r : rows) out.append(py::make_tuple(r.subAddress, r.name, r.byteCount));
    return out;
}

// Raw transfers: what the register console sends, any length, the map not asked.
py::bytes Read(TPythonChip& chip, const py::handle& subArg, const py::handle& countArg) {
    const auto sub = static_cast<std::uint8_t>(Bound(subArg, "sub"));
    // The count may go beyond 255, so it cannot go through Bound and has the same type checks
    // here.
    PyObject* o = countArg.ptr();
    if (PyBool_Check(o) || PyFloat_Check(o) || !PyIndex_Check(o))
        throw py::type_error(std::string("n is an int, not ") + Py_TYPE(o)->tp_name);
    const auto n = py::reinterpret_steal<py::object>(PyNumber_Index(o)).cast<long long>();
    // These limits also keep the casts of n to size_t and int32_t below exact.
    if (n < 1 || n > 4096) throw py::value_error("n is a byte count from 1 to 4096, not " + std::to_string(n));
    return Bytes(chip.Locked([&](TChipSession& s) {
        TPythonChip::Ready(s);
        // The buffer has its full size before the transfer, as the link gets only a bare pointer
        // and the count. On failure the throw drops it, so its zeros are not taken for data.
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n));
        s.Link().ReadRegisterBytes(chip.Address(), sub, static_cast<std::int32_t>(n), bytes.data());
        if (const auto failure = s.BusFailure()) ThrowLink(*failure);
        return bytes;
    }));
}

void Write(TPythonChip& chip, const py::handle& subArg, const py::handle& data) {
    const auto sub = static_cast<std::uint8_t>(Bound(subArg, "sub"));
    // Unlike set, no exact length is asked for: 4096 is passed as the limit, and the map's byte
    // count plays no part. The transfer then goes straight to the link, past the session's
    // WriteRegister.
    const std::vector<std::uint8_t> bytes = TPythonChip::Bytes(data, 4096, "a raw write");
    chip.Locked([&](TChipSession& s) {
        TPythonChip::Ready(s);
        s.Link().WriteRegisterBytes(chip.Address(), sub, static_cast<std::int32_t>(bytes.size()), bytes.data());
        if (const auto failure = s.BusFailure()) ThrowLink(*failure);
        return 0;
    });
}

void SetAddress(TPythonChip& chip, const py::handle& value) {
    const int address = Bound(value, "address");
    // The 8-bit form is the 7-bit address shifted left by one, with the read/write bit at 0: 0x1B
    // gives 0x36. The test therefore refuses 0x1B given in 7-bit form; an even 7-bit address such
    // as 0x1A cannot be told from an 8-bit one and is accepted.
    if (address & 1)
        throw py::value_error("address " + Hex(static_cast<std::uint8_t>(address)) +
                              " is odd: the 8-bit form of a device address is even (0x36)");
    chip.SetAddress(static_cast<std::uint8_t>(address));
}

}   // namespace

// Puts the commands above on the Chip class. The "name(...)\n--\n\n" at the head of a docstring is
// the form CPython reads a text signature from, so it has to be kept in step with the _a arguments
// and their defaults by hand. __exit__ closes without discarding and returns None, so an exception
// raised in the with block carries on to the caller.
void AddChipBindings(py::module_&, py::class_<TPythonChip>& chip) {
    chip.def(py::init<const std::string&, const std::optional<std::filesystem::path>&>(), "adapter"_a = "sim",
             "map_file"_a = py::none(),
             "__init__(self, adapter='sim', map_file=None)\n--\n\n"
             "Opens the chip behind the adapter (see help(tessavo.Chip)).")
        .def("get", &Get, "reg"_a,
             "get(self, reg)\n--\n\n"
             "Reads the register (its sub-address, or its map name) from the chip: as many\n"
             "bytes as the map gives it. ValueError for a register not in the map, LinkError when the\n"
             "transfer fails.")
        .def("set", &Set, "reg"_a, "data"_a,
             "set(self, reg, data)\n--\n\n"
             "Writes the register: data is bytes (bytes, bytearray, a memoryview or numpy array of\n"
             "unsigned bytes) or an ordered iterable of ints 0..255, exactly the register's byte count\n"
             "(ValueError otherwise). LinkError when the transfer fails.")
        .def("load", &Load, "path"_a,
             "load(self, path)\n--\n\n"
             "What File > Load does: register 0x0F all ones, the file's register lines sent in\n"
             "order (Q1 and Q2 lines are not sent), 0x0F all zeros. ValueError, before the chip is\n"
             "touched, for a file with NUL bytes (a binary file) or with no register line of the map.\n"
             "Ctrl+C stops it between two transfers, after 0x0F is back to zeros.")
        .def("verify", &Verify, "path"_a,
             "verify(self, path)\n--\n\n"
             "Reads back every register the configuration file names; a list of\n"
             "(reg, name, file_bytes, chip_bytes) for those that differ, empty when all match.\n"
             "ValueError for a file with NUL bytes or with no register line of the map.")
        .def("dump", &Dump, "first"_a = py::none(), "last"_a = py::none(),
             "dump(self, first=None, last=None)\n--\n\n"
             "Reads the registers and returns them as a configuration\n"
             "file: without a range the text File > Save As writes, with one every mapped register of\n"
             "first..last (first defaults to 0x00, last to 0xFF). As every range of the register image,\n"
             "it never goes past 0xFE unless it starts there: dump(0xFF) gives 0xFF alone.\n"
             "ValueError when first is after last. The text of tessavo-cli dump.")
        .def("reset", &Reset,
             "reset(self)\n--\n\n"
             "Pulses the chip's reset line (when the adapter has one), then reads every\n"
             "register back. LinkError when the pulse or a read fails.")
        .def_property_readonly("registers", &Registers,
                               "The map's registers in map order: a list of (reg, name, byte_count).")
        .def(
            "register", [](TPythonChip& c, const py::str& name) { return c.Register(name); }, "name"_a,
            "register(self, name)\n--\n\n"
            "The sub-address of the register the map calls name (case ignored);\n"
            "ValueError when there is none.")
        .def("read", &Read, "sub"_a, "n"_a,
             "read(self, sub, n)\n--\n\n"
             "A raw read of n bytes (1 to 4096) from sub-address sub, whatever the map says:\n"
             "the register console's transfer. LinkError when it fails.")
        .def("write", &Write, "sub"_a, "data"_a,
             "write(self, sub, data)\n--\n\n"
             "A raw write of data (bytes or ints 0..255, up to 4096) to sub-address sub,\n"
             "whatever the map says; the register image does not learn of it. LinkError when it fails.")
        .def_property("address", &TPythonChip::Address, &SetAddress,
                      "The device address every transfer goes to, in 8-bit form (0x36 by default).")
        .def("close", &TPythonChip::Close, "discard"_a = false,
             "close(self, discard=False)\n--\n\n"
             "Lets go of the adapter; a sim,state= board writes its registers back to its file\n"
             "first. When that fails, OSError with the system's errno (ENOSPC on a full disk) and the\n"
             "file's name, and the Chip stays open: close() again once the file can be written, or\n"
             "close(discard=True) to let the board go unwritten. Closing twice is harmless; other\n"
             "calls on a closed Chip raise ValueError.")
        .def_property_readonly("closed", &TPythonChip::Closed, "True once close() was called.")
        .def_property_readonly("adapter", &TPythonChip::Adapter, "The adapter string the Chip was opened with.")
        .def(
            "__enter__",
            [](py::object self) {
                if (self.cast<TPythonChip&>().Closed()) throw py::value_error("I/O operation on a closed Chip");
                // Taking and returning py::object hands back the same Python object, so the name
                // after "as" is not a copy.
                return self;
            },
            "__enter__(self, /)\n--\n\nThe Chip itself; ValueError once closed.")
        .def(
            "__exit__", [](TPythonChip& c, const py::object&, const py::object&, const py::object&) { c.Close(false); },
            "exc_type"_a, "exc"_a, "tb"_a, "__exit__(self, exc_type, exc, tb, /)\n--\n\nCloses the Chip.")
        .def(
            "__repr__",
            [](const TPythonChip& c) {
                // Python's own repr does the quoting and escaping: <tessavo.Chip adapter='sim'>,
                // with " closed" before the > once it is closed.
                return "<tessavo.Chip adapter=" + std::string(py::repr(py::str(c.Adapter()))) +
                       (c.Closed() ? " closed>" : ">");
            },
            "__repr__(self, /)\n--\n\n");
}
