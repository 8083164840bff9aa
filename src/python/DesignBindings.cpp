// The biquad designer and the response in Python: tessavo.design,
// tessavo.response and their Section and Report, values that compare and
// pickle.
#include <pybind11/stl.h>

#include <cmath>

#include "dsp/BiquadDesign.h"
#include "dsp/BiquadResponse.h"
#include "python/PythonChip.h"

using namespace pybind11::literals;

namespace {

// One designed biquad with the report of the whole design it belongs to
// (both sections in series for the LR4 types, as the designer window and
// tessavo-cli report it).
struct TSection {
    TDesignedBiquad biquad;
    TQuantisationReport report;
};

using TReportState = std::tuple<double, double, double, bool, double, double, bool, double, double, std::string>;

// The flat tuple is the one definition of a report's contents: __eq__ and __hash__ compare and
// hash it, __reduce__ pickles it. A field added to TQuantisationReport has to be added here, in
// TReportState and in ReportFromState, at the same position, or two reports differing in it would
// compare equal and pickling would lose it.
TReportState ReportState(const TQuantisationReport& r) {
    return {r.poleRadius, r.poleAngleDegrees, r.poleFrequencyHz, r.stable, r.maxDeviationDb, r.worstFrequencyHz,
            r.warns,      r.silentFromHz,     r.silentToHz,      r.silence};
}

TQuantisationReport ReportFromState(const TReportState& s) {
    TQuantisationReport r;
    // std::tie assigns by position alone. Neighbouring fields such as poleRadius and
    // poleAngleDegrees are both doubles, so an order differing from ReportState's would compile
    // and swap them silently.
    std::tie(r.poleRadius, r.poleAngleDegrees, r.poleFrequencyHz, r.stable, r.maxDeviationDb, r.worstFrequencyHz,
             r.warns, r.silentFromHz, r.silentToHz, r.silence) = s;
    return r;
}

using TSectionState = std::tuple<std::array<double, 5>, std::array<std::int32_t, 5>, std::array<double, 5>,
                                 std::array<std::uint8_t, 20>, TReportState>;

// The section's counterpart of ReportState, with the report's tuple nested as the last element.
// The rounded values and bytes are stored beside the exact coefficients, so unpickling copies them
// back and runs no design or rounding again.
TSectionState SectionState(const TSection& s) {
    return {s.biquad.exact, s.biquad.words, s.biquad.quantised, s.biquad.bytes, ReportState(s.report)};
}

TSection SectionFromState(const TSectionState& state) {
    TSection s;
    // The state holds the report as a tuple, not as a TQuantisationReport, so it is unpacked into
    // a local first and converted afterwards.
    TReportState report;
    std::tie(s.biquad.exact, s.biquad.words, s.biquad.quantised, s.biquad.bytes, report) = state;
    s.report = ReportFromState(report);
    return s;
}

// Works in three stages: the type name is resolved with the GIL held, the design and its report
// are computed into C++ values without it, and the Python list is built once it is held again. An
// unknown name and a refused design both leave as TDesignErrorCpp.
py::list Design(const std::string& type, double fs, double f0, double q, double slope, double gain) {
    const auto kind = BiquadTypeFromName(type);
    if (!kind) {
        std::string names;
        // The message is built from kBiquadTypes, so a type added there shows up in it without an
        // edit here.
        for (TBiquadType t : kBiquadTypes) {
            if (!names.empty()) names += ", ";
            names += BiquadTypeName(t);
        }
        throw TDesignErrorCpp{"unknown biquad type '" + type + "': one of " + names};
    }
    // Initialised by position: five doubles follow the type, so exchanging two of them would still
    // compile.
    const TDesignRequest request{*kind, fs, f0, q, slope, gain};
    std::vector<TSection> sections;
    {
        // Nothing in this block may touch a Python object, which is why the results go into a C++
        // vector. On a throw the destructor takes the GIL back during unwinding, before pybind11
        // turns the exception into a Python one.
        py::gil_scoped_release release;
        const TDesignResult result = DesignBiquad(request);
        if (!result.ok()) throw TDesignErrorCpp{"cannot design " + DescribeDesign(request) + ": " + result.refusal};
        // Computed once over all the biquads in series and then copied into each section. For an
        // LR4 type that makes two sections with different or equal coefficients but the same
        // report.
        const TQuantisationReport report = ReportQuantisation(result.biquads, fs);
        for (const TDesignedBiquad& b : result.biquads) sections.push_back({b, report});
    }
    py::list out;
    // Each section is moved into its new Python object; the vector's elements are not used again.
    for (TSection& s : sections) out.append(py::cast(std::move(s)));
    return out;
}

// A number argument of response(): an int or float, numpy's included.
double Number(const py::handle& value, const char* what) {
    PyObject* o = value.ptr();
    // A bool is an int to Python, so without its own test True would pass as 1 Hz. PyNumber_Check
    // lets in numpy scalars, but also a complex, which only the conversion below turns down.
    if (o == Py_None || PyBool_Check(o) || PyUnicode_Check(o) || PyBytes_Check(o) ||
        !(PyFloat_Check(o) || PyIndex_Check(o) || PyNumber_Check(o)))
        throw py::type_error(std::string(what) + " is a number in Hz, not " + Py_TYPE(o)->tp_name);
    const double number = PyFloat_AsDouble(o);
    // PyFloat_AsDouble returns -1.0 for a failure and for a genuine -1.0 alike; only a pending
    // Python error tells them apart. That error is cleared so that the one raised instead can name
    // the argument.
    if (number == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        throw py::type_error(std::string(what) + " is a number in Hz, not " + Py_TYPE(o)->tp_name);
    }
    return number;
}

// Levels of the sections in series, as the chip runs them (their words).
py::object Response(const py::handle& sections, const py::handle& fsArg, const py::handle& freqs) {
    // A str is iterable and needs its own refusal. A single Section is not iterable and ends here
    // too, so one section has to be passed as a list of one. A generator is accepted: the test
    // only asks for an iterator and consumes nothing.
    if (sections.is_none() || py::isinstance<py::str>(sections) || !py::isinstance<py::iterable>(sections))
        throw py::type_error("sections is a list of what tessavo.design returns, not " +
                             std::string(Py_TYPE(sections.ptr())->tp_name));
    std::vector<TBiquad> biquads;
    for (const py::handle item : sections) {
        if (!py::isinstance<TSection>(item))
            throw py::type_error("sections holds " + std::string(Py_TYPE(item.ptr())->tp_name) +
                                 ", not what tessavo.design returns");
        // The cast borrows the section inside the Python object, while the biquad made from its
        // rounded words is stored by value. The calculation below can therefore run without the
        // GIL.
        biquads.push_back(item.cast<const TSection&>().biquad.QuantisedBiquad());
    }
    const double fs = Number(fsArg, "fs");
    // Written as a negated comparison so that NaN, for which every comparison is false, is refused
    // as well; infinity passes the first test and is caught by the second.
    if (!(fs > 0.0) || !std::isfinite(fs)) throw py::value_error("fs must be a positive sample rate");
    // Iterating bytes gives ints, so b"\x01\x02" would otherwise be taken for the frequencies 1
    // and 2 Hz.
    if (freqs.is_none() || py::isinstance<py::str>(freqs) || py::isinstance<py::bytes>(freqs) ||
        !py::isinstance<py::iterable>(freqs))
        throw py::type_error("freqs is a sequence of frequencies in Hz, not " +
                             std::string(Py_TYPE(freqs.ptr())->tp_name));
    // Iterating a 2-D array gives rows instead of numbers, so the shape is refused before the
    // loop. A plain list has no ndim and skips this; a list nested inside it is refused by Number.
    if (py::hasattr(freqs, "ndim")) {
        const int dimensions = freqs.attr("ndim").cast<int>();
        if (dimensions != 1)
            throw py::value_error("freqs is one row of frequencies, not a " + std::to_string(dimensions) + "-D array");
    }
    std::vector<double> frequencies;
    // Each element passes the same type test as fs, but not its range test: zero, negative and NaN
    // frequencies go on to the calculation.
    for (const py::handle f : freqs) frequencies.push_back(Number(f, "each of freqs"));
    std::vector<double> levels;
    {
        // From here to the end of the block only C++ vectors are used, so other Python threads can
        // run during the calculation.
        py::gil_scoped_release release;
        levels = ResponseLevelsAt(biquads, fs, frequencies);
    }
    py::list out;
    for (double level : levels) out.append(level);
    // A numpy array in, a numpy array out.
    const py::module_ sys = py::module_::import("sys");
    // Looks among the loaded modules instead of importing straight away: if numpy was never
    // loaded, freqs cannot be one of its arrays, and a program without numpy needs none.
    if (sys.attr("modules").contains("numpy")) {
        const py::object numpy = py::module_::import("numpy");
        // An array of ints also gets float64 levels back, and a subclass of ndarray gets a plain
        // ndarray, since asarray is handed a list.
        if (py::isinstance(freqs, numpy.attr("ndarray"))) return numpy.attr("asarray")(out, "dtype"_a = "float64");
    }
    // Every other iterable, a tuple or a generator included, gets a list.
    return out;
}

}   // namespace

void AddDesignBindings(py::module_& m) {
    // Neither class is given an init, so Python code cannot construct one by calling it; instances
    // come from design() or from the two functions pickle calls.
    py::class_<TQuantisationReport>(m, "Report",
                                    "What rounding to 5.23 words does to a designed filter (both sections in\n"
                                    "series for the LR4 types), as the designer window and tessavo-cli report it.")
        .def_readonly("pole_radius", &TQuantisationReport::poleRadius, "Modulus of the largest pole.")
        .def_readonly("pole_angle_degrees", &TQuantisationReport::poleAngleDegrees, "Its angle, 0..180 degrees.")
        .def_readonly("pole_frequency_hz", &TQuantisationReport::poleFrequencyHz,
                      "The frequency that angle stands for.")
        .def_readonly("stable", &TQuantisationReport::stable, "Whether every pole is inside the unit circle.")
        .def_readonly("max_deviation_db", &TQuantisationReport::maxDeviationDb,
                      "Largest level difference, quantised against exact, in dB.")
        .def_readonly("worst_frequency_hz", &TQuantisationReport::worstFrequencyHz, "Where it is.")
        .def_readonly("warns", &TQuantisationReport::warns, "Whether that difference is above 0.1 dB.")
        .def_property_readonly(
            "silence",
            [](const TQuantisationReport& r) -> py::object {
                // The empty string is the C++ side's mark for no silent range; Python callers get
                // None to test for instead.
                if (r.silence.empty()) return py::none();
                return py::str(r.silence);
            },
            "Where the quantised filter passes nothing the exact one passes, in words (\"The\n"
            "quantised filter passes nothing below 35 Hz ...\"); None when there is no such place.")
        .def(
            "__eq__",
            [](const TQuantisationReport& a, const py::object& b) -> py::object {
                // The other operand is taken as any object so that a foreign type arrives here and
                // is not refused by argument conversion. NotImplemented lets Python ask the other
                // side and then fall back to identity, so report == 5 is False and raises nothing.
                if (!py::isinstance<TQuantisationReport>(b))
                    return py::reinterpret_borrow<py::object>(Py_NotImplemented);
                // The doubles are compared exactly, with no tolerance, and a NaN in a field makes
                // a report unequal even to itself.
                return py::bool_(ReportState(a) == ReportState(b.cast<const TQuantisationReport&>()));
            },
            "__eq__(self, other, /)\n--\n\nEqual when every number of the two is.")
        .def(
            "__hash__", [](const TQuantisationReport& r) { return py::hash(py::cast(ReportState(r))); },
            "__hash__(self, /)\n--\n\nFrom the same numbers __eq__ compares.")
        .def(
            "__reduce__",
            [](const TQuantisationReport& r) {
                // Pickle calls the first element with the second as its arguments. The extra
                // make_tuple wraps the state as one argument; without it _report would be called
                // with ten. Pickle keeps the function by name, so renaming it would make existing
                // pickles unreadable.
                return py::make_tuple(py::module_::import("tessavo").attr("_report"), py::make_tuple(ReportState(r)));
            },
            "__reduce__(self, /)\n--\n\nWhat pickle keeps: every field of the report.")
        .def(
            "__repr__",
            [](const TQuantisationReport& r) {
                // Shows a selection of the fields, with silence only when there is one. Numbers go
                // through Python's own repr, which prints enough digits to read the same double
                // back.
                return "Report(pole_radius=" + std::string(py::repr(py::float_(r.poleRadius))) +
                       ", stable=" + (r.stable ? "True" : "False") +
                       ", max_deviation_db=" + std::string(py::repr(py::float_(r.maxDeviationDb))) +
                       ", warns=" + (r.warns ? "True" : "False") +
                       (r.silence.empty() ? std::string() : ", silence=" + std::string(py::repr(py::str(r.silence)))) +
                       ")";
            },
            "__repr__(self, /)\n--\n\n");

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
                // The size is passed explicitly because the register's bytes may contain zeros,
                // which would end a C string early. py::bytes copies them, so the result does not
                // depend on the section's lifetime.
                return py::bytes(reinterpret_cast<const char*>(s.biquad.bytes.data()), s.biquad.bytes.size());
            },
            "The register's 20 bytes: b0 first, each word most significant byte first.")
        .def_readonly("report", &TSection::report,
                      "The quantisation report of the whole design (a tessavo.Report): for the LR4 types\n"
                      "both sections in series, the same in each.")
        .def(
            "__eq__",
            [](const TSection& a, const py::object& b) -> py::object {
                if (!py::isinstance<TSection>(b)) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
                // The report takes part, so sections with the same coefficients but taken from
                // designs with different reports are unequal.
                return py::bool_(SectionState(a) == SectionState(b.cast<const TSection&>()));
            },
            "__eq__(self, other, /)\n--\n\nEqual when every number of the two is.")
        .def(
            "__hash__",
            [](const TSection& s) {
                // Hashes the exact coefficients and the bytes only. That agrees with __eq__, since
                // equal sections have both in common; what is left out can cause a collision but
                // never two hashes for equal sections.
                const auto& c = s.biquad.exact;
                return py::hash(py::make_tuple(
                    c[0], c[1], c[2], c[3], c[4],
                    py::bytes(reinterpret_cast<const char*>(s.biquad.bytes.data()), s.biquad.bytes.size())));
            },
            "__hash__(self, /)\n--\n\nFrom the same numbers __eq__ compares.")
        .def(
            "__reduce__",
            [](const TSection& s) {
                // The same scheme as the report's, whose state travels nested inside this one, so
                // _report is not called for it.
                return py::make_tuple(py::module_::import("tessavo").attr("_section"), py::make_tuple(SectionState(s)));
            },
            "__reduce__(self, /)\n--\n\nWhat pickle keeps: the design's numbers and its report.")
        .def(
            "__repr__",
            [](const TSection& s) {
                // Goes through the bound property, so the text shows the very tuple Python code
                // reads from it.
                return "Section(coefficients=" + std::string(py::repr(py::cast(s).attr("coefficients"))) + ")";
            },
            "__repr__(self, /)\n--\n\n");

    // What pickle calls to make a report or a section again (their __reduce__).
    m.def(
        "_report", [](const TReportState& state) { return ReportFromState(state); }, "state"_a,
        "_report(state)\n--\n\nA Report from what its __reduce__ gave.");
    // pybind11 checks the shape while converting: a tuple of the wrong length, or an array without
    // exactly 5 or 20 elements, is a TypeError before SectionFromState runs. Whether the words
    // match the coefficients is not checked. __reduce__ looks the function up in tessavo, so it
    // has to be reachable there under this name.
    m.def(
        "_section", [](const TSectionState& state) { return SectionFromState(state); }, "state"_a,
        "_section(state)\n--\n\nA Section from what its __reduce__ gave.");

    // The docstring spells the defaults out by hand, so it has to be kept in step with kDefaultQ
    // and kDefaultSlope.
    m.def("design", &Design, "type"_a, "fs"_a, "f0"_a, "q"_a = kDefaultQ, "slope"_a = kDefaultSlope, "gain"_a = 0.0,
          "design(type, fs, f0, q=0.7071, slope=1.0, gain=0.0)\n--\n\n"
          "Designs the channel-6 biquad as the BiQuad Designer does. type: peaking, lowshelf,\n"
          "highshelf, lowpass, highpass, bandpass, notch, allpass, lr4-lowpass, lr4-highpass (the\n"
          "last two give two sections, one for each biquad, carrying the report of the pair). fs, f0\n"
          "in Hz, gain in dB. Raises DesignError (a ValueError) with the designer's reason when it\n"
          "refuses.");
    // The arguments arrive as bare handles, so a wrong type reaches Response and gets a message
    // naming the argument, not pybind11's general one about incompatible arguments.
    m.def("response", &Response, "sections"_a, "fs"_a, "freqs"_a,
          "response(sections, fs, freqs)\n--\n\n"
          "The level in dB of the sections in series (their 5.23 words, as the chip runs them) at\n"
          "each frequency of freqs (Hz); NaN where it is not finite. A numpy array of frequencies\n"
          "gives a numpy array. TypeError or ValueError naming the argument that is not what it\n"
          "should be.");
}
