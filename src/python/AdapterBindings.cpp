/*
 * Lists the machine's I2C adapters to Python and completes Chip's docstring. Adapters runs the
 * survey with the interpreter lock released, then turns the rows into dicts once the lock is held
 * again. AddAdapterBindings publishes that function and puts the table of adapter forms in place
 * of a marker, so the module must already have its Chip class when it runs.
 */
#include "python/AdapterBindings.h"

#include <string>
#include <vector>

#include "link/transports/AdapterForms.h"
#include "link/transports/TransportFactory.h"
#include "link/udev/UdevAdapterDirectory.h"
#include "session/AdapterSurvey.h"

namespace py = pybind11;

namespace {

constexpr const char* kFormsMarker = "{ADAPTER_FORMS}";

py::object TextOrNone(const std::string& text) { return text.empty() ? py::object(py::none()) : py::str(text); }

// The records of tessavo-cli adapters --json, as dicts with the same keys.
py::list Adapters(bool probe) {
    std::vector<TAdapterSurveyRow> rows;
    {
        // Probing opens every adapter and reads from it: no Python thread waits.
        py::gil_scoped_release release;
        // Fills plain C++ rows, as Python objects must not be made or touched until the scope ends
        // and takes the lock back.
        rows = SurveyAdapters(*UdevAdapterDirectory(), probe, [](const std::string& option, std::string& error) {
            return CreateTransport(option, error, UdevAdapterDirectory());
        });
    }
    py::list list;
    for (const TAdapterSurveyRow& row : rows) {
        py::dict d;
        d["bus"] = row.adapter.DevicePath();
        d["name"] = row.adapter.name;
        d["driver"] = TextOrNone(row.adapter.driver);
        d["usb"] = TextOrNone(row.adapter.usbPath);
        d["serial"] = TextOrNone(row.adapter.serial);
        if (probe) {
            // The value has three states: True, False, or None when the row holds no answer.
            // Without probe the key is left out altogether.
            d["chip"] = row.chip ? py::object(py::bool_(*row.chip)) : py::object(py::none());
            if (!row.probeError.empty()) d["probe_error"] = row.probeError;
        }
        list.append(std::move(d));
    }
    return list;
}

}   // namespace

void AddAdapterBindings(py::module_& module) {
    module.def("adapters", &Adapters, py::arg("probe") = false,
               "adapters(probe=False)\n--\n\n"
               "The machine's I2C adapters, as tessavo-cli adapters --json lists them: a list of dicts\n"
               "with bus (\"/dev/i2c-N\"), name (the kernel's), driver, usb (the USB port path, such as\n"
               "\"1-1.3\") and serial (None where an adapter has none). With probe=True each adapter is\n"
               "also asked for register 0x00 at 0x1B: chip is True, False, or None with probe_error\n"
               "saying why it could not be asked. Any of them goes to Chip as \"usb=\" + usb or\n"
               "\"serial=\" + serial.");
    // Chip's docstring names the adapter forms where the table goes.
    py::object chip = module.attr("Chip");
    std::string doc = py::str(chip.attr("__doc__"));
    // Only the first marker is replaced, and a docstring without one is left as it is.
    if (const std::size_t at = doc.find(kFormsMarker); at != std::string::npos) {
        doc.replace(at, std::string(kFormsMarker).size(), AdapterFormsTable(4, 25, 92));
        chip.attr("__doc__") = doc;
    }
}
