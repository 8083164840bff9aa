/*
 * Turns a chip's registers or a configuration file into an ordered write sequence, renders it as
 * text and saves that text when a path is given. CheckExportRequest has to pass before ExportText,
 * which dereferences the format lookup and narrows the delay without testing either. File errors
 * travel as a plain C++ struct until the translator installed by RegisterExportErrors makes an
 * OSError of them. Link errors go to the caller's linkFailed, which has to throw: if it returned,
 * the text would be made from an incomplete sequence.
 */
#include "python/ExportBinding.h"

#include <cerrno>
#include <cstring>

#include "model/RegularFile.h"
#include "model/SequenceFormats.h"
#include "session/SessionExport.h"

namespace py = pybind11;

namespace {

// Raised as OSError(errno, strerror, filename), as the module's other file
// errors are.
struct TExportFileError {
    // Plain C++ values, so the error can be thrown while the GIL is not held.
    int errorNumber;
    std::string reason;
    std::string fileName;
};

}   // namespace

const char* const kExportDoc =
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

void RegisterExportErrors() {
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const TExportFileError& e) {
            // The tuple becomes OSError's arguments, from which Python picks the subclass: ENOENT
            // arrives as FileNotFoundError. An exception of another type leaves the lambda again
            // and goes to the next translator.
            PyErr_SetObject(PyExc_OSError, py::make_tuple(e.errorNumber, e.reason, e.fileName).ptr());
        }
    });
}

void CheckExportRequest(const TPythonExportRequest& r) {
    if (!ExportFormatFromName(r.format))
        throw py::value_error("unknown export format '" + r.format + "': c, i2ctransfer, json or cfg");
    // Tested while still a long long; cast first, -1 would become 4294967295 ms.
    if (r.delayMs < 0 || r.delayMs > kMaxExportDelayMs)
        throw py::value_error("delay_ms " + std::to_string(r.delayMs) + " is outside 0.." +
                              std::to_string(kMaxExportDelayMs));
}

std::string ExportText(TChipSession& session, const TPythonExportRequest& r,
                       const std::function<void(const TSessionFailure&)>& linkFailed) {
    const TSequenceOptions options{r.reset, static_cast<std::uint32_t>(r.delayMs)};
    TWriteSequence sequence;
    if (r.fromFile) {
        const std::string path = r.fromFile->string();
        std::string text, why;
        int errorNumber = 0;
        // A failure without an error number is reported as EIO, since an OSError with errno 0
        // would say nothing.
        if (!ReadRegularFile(path, text, why, errorNumber))
            throw TExportFileError{errorNumber ? errorNumber : EIO, why, path};
        if (const auto refused = SequenceOfFile(session, path, text, options, sequence))
            throw py::value_error(refused->message);
    } else {
        // After a failed transfer the link holds back every transfer until
        // the adapter is asked again.
        if (!session.Link().IsUsbConnected() || !session.Link().IsBusOk())
            if (const auto failure = session.Connect()) linkFailed(*failure);
        if (const auto failure = SequenceOfChip(session, options, sequence)) linkFailed(*failure);
    }
    std::string text = SequenceText(*ExportFormatFromName(r.format), sequence, session.Image());
    if (r.path) {
        const std::string path = r.path->string();
        // An empty string means the text was saved; anything else is the reason, and nothing is
        // returned to the caller then.
        if (const std::string failure = WriteExportFile(path, text); !failure.empty())
            throw TExportFileError{EIO, failure, path};
    }
    return text;
}
