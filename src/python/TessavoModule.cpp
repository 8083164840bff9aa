// The Python module `tessavo`: the chip session, the biquad designer and the
// response as Python objects. A thin skin: every call goes to the same
// Qt-free code as tessavo-cli and the window; here only arguments are
// checked, the GIL released around transfers and failures turned into
// Python's exceptions. This file makes the module and its exceptions; each
// group of bindings is added by its own file (PythonChip.h lists them).
// The package tessavo (tessavo/__init__.py) takes its names from here.
#include <pybind11/pybind11.h>

#include "python/AdapterBindings.h"
#include "python/AudioBindings.h"
#include "python/FieldBindings.h"
#include "python/FitBindings.h"
#include "python/PythonChip.h"

using namespace pybind11::literals;

namespace {

// Both are null until the module's initialisation creates them, and the module then keeps its
// reference for the life of the process. The exception translator reads them, so they must be
// filled before any bound function can throw.
PyObject* gLinkError = nullptr;
PyObject* gDesignError = nullptr;

}   // namespace

PYBIND11_MODULE(_tessavo, m) {
    // Each docstring opens with its signature in the interpreter's own form,
    // so inspect.signature() reads it.
    py::options options;
    options.disable_function_signatures();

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
            const py::tuple args = e.fileName.empty() && e.errorNumber != ENOENT
                                       ? py::make_tuple(e.errorNumber, e.reason)
                                       : py::make_tuple(e.errorNumber, e.reason, e.fileName);
            PyErr_SetObject(PyExc_OSError, args.ptr());
        } catch (const TDesignErrorCpp& e) {
            PyErr_SetString(gDesignError, e.message.c_str());
        } catch (const TForkedErrorCpp& e) {
            PyErr_SetString(PyExc_RuntimeError, e.message.c_str());
        }
    });

    py::class_<TPythonChip> chip(
        m, "Chip",
        "An open QXA2740 behind an adapter.\n\n"
        "adapter is an adapter string of tessavo-cli --adapter (a sim,state= board writes FILE\n"
        "back at close()), one of:\n"
        "{ADAPTER_FORMS}"
        "map_file is the register map; by default QXA2740.addr in the current directory, else the\n"
        "one beside the module (a build tree's, a wheel's), else the installed one.\n\n"
        "A context manager: `with tessavo.Chip() as chip:` closes it at the end. Calls release\n"
        "the GIL and take turns in the order they came, so one Chip may be shared by threads;\n"
        "Ctrl+C stops a load, verify, dump or reset between two transfers. A Chip belongs to the\n"
        "process that opened it: after fork() the child opens its own (RuntimeError otherwise).\n\n"
        "Raises ValueError for a malformed adapter string, OSError (FileNotFoundError, ...)\n"
        "for a map or state file that cannot be read, LinkError when the adapter is absent.");
    AddChipBindings(m, chip);
    AddSimulationBindings(m, chip);
    AddDesignBindings(m);
    AddExportBindings(m, chip);
    AddAudioBindings(m, [](py::handle self) { return self.cast<TPythonChip&>().Locked(ReadChipAudio); });
    AddFieldBindings(m);
    AddFitBindings(m);
    AddAdapterBindings(m);
}
