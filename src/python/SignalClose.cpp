#include "python/SignalClose.h"

#include <pybind11/pybind11.h>

#include <csignal>

#include "session/TerminationSignals.h"

namespace py = pybind11;

void WatchTerminationInPython() {
    const py::module_ signalModule = py::module_::import("signal");
    // Python lets only the main thread set handlers; a Chip opened in
    // another thread keeps the defaults.
    const py::module_ threading = py::module_::import("threading");
    if (!threading.attr("current_thread")().is(threading.attr("main_thread")())) return;
    const py::object dfl = signalModule.attr("SIG_DFL");
    // The handler runs in the main thread between bytecodes, where the GIL
    // is held and no Chip call is under way in this thread.
    // Never freed: it must outlive the interpreter's own teardown.
    static const py::object& handler = *new py::object(py::cpp_function([](int number, const py::object&) {
        termination::RunEndWork();
        const py::module_ signals = py::module_::import("signal");
        signals.attr("signal")(number, signals.attr("SIG_DFL"));
        const py::module_ os = py::module_::import("os");
        os.attr("kill")(os.attr("getpid")(), number);
    }));
    for (const int number : {SIGTERM, SIGHUP})
        if (signalModule.attr("getsignal")(number).equal(dfl)) signalModule.attr("signal")(number, handler);
}
