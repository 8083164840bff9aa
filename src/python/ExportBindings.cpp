// Chip.export: the chip's registers, or a configuration file, as a C header,
// an i2ctransfer script, JSON or a configuration file (what tessavo-cli
// export prints), in the Chip's turn.
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <cerrno>

#include "model/RegularFile.h"
#include "model/SequenceFormats.h"
#include "python/PythonChip.h"
#include "session/SessionExport.h"

using namespace pybind11::literals;

namespace {

const char* const kExportDoc =
    "export(self, fmt, from_file=None, reset=False, delay_ms=0, path=None)\n--\n\n"
    "What to write, in order, to bring a chip from reset to the configuration, as the text\n"
    "of fmt: \"c\" (a C99 header: the registers' #defines, the record table qxa2740_sequence[]\n"
    "and qxa2740_apply(), which walks it over a write(addr7, buf, len) callback),\n"
    "\"i2ctransfer\" (a shell script whose argument is the I2C bus number), \"json\" (the\n"
    "entries write, delay and reset) or \"cfg\" (a configuration file). The registers are\n"
    "read from the chip, or with from_file taken from that configuration file, in the order\n"
    "and with the byte counts File > Save As writes them, framed as load() frames them\n"
    "(0x0F all ones first, all zeros last). reset puts a reset pulse first, delay_ms a\n"
    "wait before the first write. With path the text is also saved there, whole or not at\n"
    "all. The text of tessavo-cli export. ValueError for an unknown fmt or a from_file with\n"
    "no register of the map, OSError when from_file cannot be read or path written,\n"
    "LinkError when a read fails.";

// Checks the arguments first, then does the rest in one turn on the chip: build the sequence from
// the file or the registers, render it, save it if asked, and return the same text that was saved.
std::string Export(TPythonChip& chip, const std::string& fmt, const std::optional<std::filesystem::path>& fromFile,
                   bool reset, long long delayMs, const std::optional<std::filesystem::path>& path) {
    // Looked up before the lock is taken, so a misspelt format neither waits for the chip nor
    // touches it. The lambda below relies on this test when it dereferences format.
    const auto format = ExportFormatFromName(fmt);
    if (!format) throw py::value_error("unknown export format '" + fmt + "': c, i2ctransfer, json or cfg");
    // The range test comes before the cast to 32 unsigned bits, which would turn -1 into
    // 4294967295.
    if (delayMs < 0 || delayMs > kMaxExportDelayMs)
        throw py::value_error("delay_ms " + std::to_string(delayMs) + " is outside 0.." +
                              std::to_string(kMaxExportDelayMs));
    const TSequenceOptions options{reset, static_cast<std::uint32_t>(delayMs)};
    // A single lock covers reading and rendering, so the sequence and s.Image() come from the same
    // turn and no other locked call can change the session in between.
    return chip.Locked([&](TChipSession& s) {
        TWriteSequence sequence;
        if (fromFile) {
            const std::string file = fromFile->string();
            // An empty name gets a message of its own here, before any attempt to open it.
            if (file.empty()) throw TFileErrorCpp{ENOENT, "the configuration file's file name is empty", file};
            std::string text, why;
            int errorNumber = 0;
            // The reader may fail without giving an error number; EIO then stands in for the 0.
            if (!ReadRegularFile(file, text, why, errorNumber))
                throw TFileErrorCpp{errorNumber ? errorNumber : EIO, why, file};
            // The file was readable but its content was refused, hence a ValueError and not a file
            // error.
            if (const auto refused = SequenceOfFile(s, file, text, options, sequence))
                throw py::value_error(refused->message);
        } else {
            // Only this branch prepares the link, and it has to happen before the first register
            // is read. An export from a file skips it.
            TPythonChip::Ready(s);
            if (const auto failure = SequenceOfChip(s, options, sequence)) ThrowLink(*failure);
        }
        std::string text = SequenceText(*format, sequence, s.Image(), ChipExportOptions());
        if (path) {
            const std::string out = path->string();
            int errorNumber = 0;
            // The returned text decides whether saving failed; errorNumber only adds the cause. On
            // failure the caller gets the exception and not the text.
            if (const std::string failure = WriteExportFile(out, text, &errorNumber); !failure.empty())
                throw TFileErrorCpp{errorNumber, failure, out};
        }
        return text;
    });
}

}   // namespace

void AddExportBindings(py::module_&, py::class_<TPythonChip>& chip) {
    // The defaults are repeated by hand in the first line of kExportDoc and have to be changed in
    // both places.
    chip.def("export", &Export, "fmt"_a, "from_file"_a = py::none(), "reset"_a = false, "delay_ms"_a = 0,
             "path"_a = py::none(), kExportDoc);
}
