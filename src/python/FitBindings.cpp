// tessavo.fit, tessavo.import_eq and tessavo.export_eq: the fit to a
// measurement and the filter files of other EQ programs, as the designer
// window and tessavo-cli offer them. Arguments are checked and turned into
// the core's requests here; everything else is the core's.
#include "python/FitBindings.h"

#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dsp/BiquadFit.h"
#include "dsp/FilterFile.h"
#include "dsp/TextFileCheck.h"
#include "model/RegularFile.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace {

using TBytes = std::array<std::uint8_t, 20>;

// tessavo.DesignError (a ValueError) with the core's reason.
[[noreturn]] void Refuse(const std::string& message) {
    // DesignError is looked up in the tessavo module at the moment of refusal, so that module must
    // be importable and the GIL held. Fit therefore refuses only before its GIL release or after
    // it has ended.
    PyErr_SetString(py::module_::import("tessavo").attr("DesignError").ptr(), message.c_str());
    // Carries the Python error just set through the C++ frames, and pybind11 hands it back to the
    // interpreter.
    throw py::error_already_set();
}

// Returns the whole text or raises OSError with the file's name. Callers can parse the result
// without a failure check of their own.
std::string ReadOrRaise(const std::filesystem::path& file) {
    std::string text, why;
    int errorNumber = 0;
    if (!ReadRegularFile(file.string(), text, why, errorNumber)) {
        // The Python call below builds its exception from errno, so it is set right before it. A
        // failure without a number becomes EIO, since zero would describe no error, while ENOENT
        // reaches the script as FileNotFoundError.
        errno = errorNumber ? errorNumber : EIO;
        PyErr_SetFromErrnoWithFilename(PyExc_OSError, file.string().c_str());
        throw py::error_already_set();
    }
    return text;
}

// A path, or (frequencies, levels).
TMeasurement ResponseOf(const py::object& given, const char* what) {
    // A str has no __fspath__, so it needs its own test beside the one for path objects. Whatever
    // passes neither test must convert to a pair of number lists.
    if (py::isinstance<py::str>(given) || py::hasattr(given, "__fspath__")) {
        const auto path = given.cast<std::filesystem::path>();
        TMeasurementRead read = ParseMeasurement(ReadOrRaise(path));
        if (!read.ok()) Refuse(std::string("cannot read the ") + what + " " + path.string() + ": " + read.error);
        return read.measurement;
    }
    const auto pair = given.cast<std::pair<std::vector<double>, std::vector<double>>>();
    TMeasurement m{pair.first, pair.second};
    // The lengths are compared first because the loop below indexes both lists with one counter.
    if (m.frequencies.size() != m.levels.size()) Refuse(std::string("the ") + what + " has unequal lists");
    // Each frequency must exceed the one before it, so 20, 30, 30 is refused at the third entry.
    // The finite test is needed as well, because a NaN makes each of the comparisons false and
    // would slip through them.
    for (std::size_t k = 0; k < m.frequencies.size(); ++k)
        if (!std::isfinite(m.frequencies[k]) || !std::isfinite(m.levels[k]) || m.frequencies[k] <= 0.0 ||
            (k > 0 && m.frequencies[k] <= m.frequencies[k - 1]))
            Refuse(std::string("the ") + what + "'s frequencies must be positive and rise, its levels finite");
    return m;
}

// The one gate for register bytes that come from Python, used by keep and by export_eq. The size
// test must precede the copy, since the array holds exactly 20 bytes and the copy runs for the
// length of the input.
TBytes BytesOf(const py::object& value) {
    const std::string raw = value.cast<py::bytes>();
    if (raw.size() != 20) Refuse("a biquad is 20 bytes, not " + std::to_string(raw.size()));
    TBytes bytes{};
    std::copy(raw.begin(), raw.end(), bytes.begin());
    return bytes;
}

// Writes the keys that DesignOf reads, so the two must change together. Only the values the type
// uses are written: q or slope by its shape value, and gain where UsesGain says so. No design
// becomes None, which ExportEq tests for.
py::object DesignDict(const std::optional<TDesignRequest>& d) {
    if (!d) return py::none();
    py::dict out("type"_a = std::string(BiquadTypeName(d->type)), "fs"_a = d->fs, "f0"_a = d->f0);
    if (ShapeValueOf(d->type) == TShapeValue::Q) out["q"] = d->q;
    if (ShapeValueOf(d->type) == TShapeValue::Slope) out["slope"] = d->slope;
    if (UsesGain(d->type)) out["gain"] = d->gainDb;
    return out;
}

// Reads a design from a script or from DesignDict. Only type and f0 are required. Without q, slope
// or gain the request keeps the value it was constructed with.
TDesignRequest DesignOf(const py::dict& d, double fs) {
    TDesignRequest r;
    if (!d.contains("type")) Refuse("a design needs its type");
    const auto type = BiquadTypeFromName(d["type"].cast<std::string>());
    if (!type) Refuse("unknown biquad type '" + d["type"].cast<std::string>() + "'");
    r.type = *type;
    // The design's own rate wins over the caller's: with fs=48000 passed, a dict holding fs 96000
    // is designed at 96000.
    r.fs = d.contains("fs") ? d["fs"].cast<double>() : fs;
    if (!d.contains("f0")) Refuse("a design needs f0");
    r.f0 = d["f0"].cast<double>();
    if (d.contains("q")) r.q = d["q"].cast<double>();
    if (d.contains("slope")) r.slope = d["slope"].cast<double>();
    if (d.contains("gain")) r.gainDb = d["gain"].cast<double>();
    return r;
}

// Fit and ImportEq both build their eq_file entry here, so the bytes and the description with the
// same index must belong to the same biquad.
std::string EqText(const std::array<TBytes, 2>& bytes, const std::array<std::string, 2>& descriptions) {
    return EqFileText({bytes[0], descriptions[0]}, {bytes[1], descriptions[1]});
}

// The common form of a biquad in the results of fit and import_eq. ExportEq recognises it by its
// bytes key and then reads design, so renaming either key breaks passing a result on to export_eq.
py::dict Biquad(const TBytes& bytes, const std::optional<TDesignRequest>& design, const std::string& role,
                const std::string& description) {
    // The length is passed explicitly because register bytes may be zero, and a C string would end
    // at the first of them.
    return py::dict("role"_a = role, "bytes"_a = py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                    "design"_a = DesignDict(design), "description"_a = description);
}

// Turns the Python arguments into a TFitRequest, runs the fit without the GIL and builds the
// result dict once the GIL is back. Any refusal leaves as DesignError before a dict is made.
py::dict Fit(const py::object& measurement, double fs, std::pair<double, double> band, const py::object& target,
             double maxBoost, std::optional<double> filterBoost, std::optional<double> level,
             std::optional<double> noBoostBelow, const std::string& smooth, const py::dict& keep) {
    TFitRequest request;
    request.measurement = ResponseOf(measurement, "measurement");
    // Without a target the request's field stays as constructed. A given target passes the same
    // checks as the measurement, and only the word in the error text differs.
    if (!target.is_none()) request.target = ResponseOf(target, "target");
    request.fs = fs;
    request.lowHz = band.first;
    request.highHz = band.second;
    request.maxBoostDb = maxBoost;
    request.filterBoostDb = filterBoost;
    request.levelDb = level;
    request.noBoostBelowHz = noBoostBelow;
    std::string why;
    const auto smoothing = ParseSmoothing(smooth, why);
    if (!smoothing) Refuse("smooth '" + smooth + "': " + why);
    request.smoothing = *smoothing;
    // Keys count biquads from 1 and the arrays from 0, so keep={2: data} clears fitted[1] and
    // fills kept[1]. Both must be set together: the flag takes the biquad out of the fit and the
    // bytes say what stands there instead.
    for (const auto& [key, value] : keep) {
        const int n = key.cast<int>();
        if (n != 1 && n != 2) Refuse("keep names biquad 1 or 2");
        request.fitted[std::size_t(n - 1)] = false;
        request.kept[std::size_t(n - 1)] = BytesOf(py::reinterpret_borrow<py::object>(value));
    }
    TFitResult result;
    {
        // The fit works on request and result alone, which hold C++ values by now, so other Python
        // threads can run meanwhile. No Python object may be touched inside this block.
        py::gil_scoped_release release;
        result = FitBiquads(request);
    }
    if (!result.ok()) Refuse(result.refusal);
    py::list biquads;
    std::array<TBytes, 2> bytes{};
    std::array<std::string, 2> descriptions;
    for (std::size_t i = 0; i < 2; ++i) {
        const TFittedBiquad& b = result.biquads[i];
        // Bytes and descriptions are gathered by index as well as put in the list, because the EQ
        // file text at the end needs both biquads at once.
        bytes[i] = b.biquad.bytes;
        descriptions[i] = b.Description();
        const char* role = b.role == TFittedBiquad::TRole::Designed ? "designed"
                           : b.role == TFittedBiquad::TRole::Kept   ? "kept"
                                                                    : "off";
        // The design is given only for a designed biquad. For a kept or switched-off one the
        // dict's design is None, and ExportEq then works from the bytes alone.
        biquads.append(Biquad(b.biquad.bytes,
                              b.role == TFittedBiquad::TRole::Designed ? std::optional(b.design) : std::nullopt, role,
                              descriptions[i]));
    }
    return py::dict(
        "biquads"_a = biquads, "error_before_db"_a = result.before.errorDb, "error_after_db"_a = result.after.errorDb,
        "worst_before"_a = py::make_tuple(result.before.worstDb, result.before.worstHz),
        "worst_after"_a = py::make_tuple(result.after.worstDb, result.after.worstHz),
        "level_db"_a = result.grid.levelDb, "roll_off_hz"_a = result.grid.rollOffHz,
        "no_boost_below_hz"_a = result.grid.noBoostBelowHz, "level_change_db"_a = result.levelChangeDb,
        "largest_boost"_a = py::make_tuple(result.largestBoostDb, result.largestBoostHz),
        "warnings"_a = std::vector<std::string>(result.quantisationWarnings.begin(), result.quantisationWarnings.end()),
        "report"_a = FitReportLines(request, result), "eq_file"_a = EqText(bytes, descriptions));
}

// Reading, parsing and designing at fs are three separate steps. A file that cannot be read raises
// OSError, while one that cannot be parsed or designed raises DesignError naming the path.
py::dict ImportEq(const std::filesystem::path& path, double fs) {
    const std::string text = ReadOrRaise(path);
    const TFilterFileRead read = ParseFilterFile(text);
    if (!read.ok()) Refuse("cannot import " + path.string() + ": " + read.error);
    const TFilterImport imported = ImportFilters(read, fs);
    if (!imported.ok()) Refuse("cannot import " + path.string() + ": " + imported.refusal);
    py::list biquads;
    std::array<TBytes, 2> bytes{};
    for (std::size_t i = 0; i < 2; ++i) {
        bytes[i] = imported.biquads[i].bytes;
        // The role follows from whether the import produced a design: with one it is "designed",
        // without one the biquad is known by its bytes only and is called "coefficients".
        biquads.append(Biquad(bytes[i], imported.designs[i], imported.designs[i] ? "designed" : "coefficients",
                              imported.descriptions[i]));
    }
    return py::dict("format"_a = std::string(FilterFormatName(read.format)), "biquads"_a = biquads,
                    "refit"_a = imported.refit, "refit_error_db"_a = imported.refitErrorDb, "left_out"_a = read.leftOut,
                    "report"_a = imported.report, "eq_file"_a = EqText(bytes, imported.descriptions));
}

// Takes up to two sections in any mix of four forms and reduces each to a TExportSection, with
// bytes always filled and a design where one is known. The list's order is kept in the file.
std::string ExportEq(const py::list& sections, const std::string& format, double fs) {
    const auto f = FilterFormatFromName(format);
    if (!f) Refuse("format '" + format + "': apo, rew, minidsp or camilladsp");
    if (sections.size() > 2) Refuse("the chip has two biquads, not " + std::to_string(sections.size()));
    std::vector<TExportSection> out;
    for (const py::handle& item : sections) {
        // The list owns its items, so the handle is borrowed: stealing it would drop a reference
        // that belongs to the list.
        const py::object s = py::reinterpret_borrow<py::object>(item);
        TExportSection section;
        if (py::isinstance<py::bytes>(s)) {
            section.bytes = BytesOf(s);
        } else if (py::isinstance<py::dict>(s) && s.cast<py::dict>().contains("bytes")) {
            // A biquad as fit() and import_eq() give it.
            const py::dict d = s.cast<py::dict>();
            // This branch stands before the one for plain designs because both are dicts, and the
            // bytes key tells them apart. The bytes are used as given, not designed anew, and the
            // design goes along with them.
            section.bytes = BytesOf(d["bytes"]);
            if (!d["design"].is_none()) section.design = DesignOf(d["design"].cast<py::dict>(), fs);
        } else if (py::isinstance<py::dict>(s)) {
            const TDesignRequest d = DesignOf(s.cast<py::dict>(), fs);
            const TDesignResult designed = DesignBiquad(d);
            if (!designed.ok()) Refuse("cannot design " + DescribeDesign(d) + ": " + designed.refusal);
            // An export section holds one biquad. Taking only the first of two would drop half of
            // the filter without a word, so such a type is refused.
            if (designed.biquads.size() > 1)
                Refuse(std::string(BiquadTypeName(d.type)) + " fills both biquads: give its two sections");
            section = {designed.biquads[0].bytes, d};
        } else if (py::hasattr(s, "bytes")) {
            section.bytes = BytesOf(s.attr("bytes"));   // a tessavo.Section: its words
        } else {
            Refuse("a section is 20 bytes, a design dict, a biquad of fit() or import_eq(), or a tessavo.Section");
        }
        out.push_back(section);
    }
    const TFilterExport written = ExportFilters(out, *f, fs);
    if (!written.ok()) Refuse(written.refusal);
    return written.text;
}

}   // namespace

void AddFitBindings(py::module_& m) {
    // The signature in the text below repeats the band by hand. A change of kFitDefaultLowHz or
    // kFitDefaultHighHz needs the same change there.
    m.def("fit", &Fit, "measurement"_a, "fs"_a,
          "band"_a = std::pair<double, double>(kFitDefaultLowHz, kFitDefaultHighHz), "target"_a = py::none(),
          "max_boost"_a = 0.0, "filter_boost"_a = py::none(), "level"_a = py::none(), "no_boost_below"_a = py::none(),
          "smooth"_a = "none", "keep"_a = py::dict(),
          "fit(measurement, fs, band=(20.0, 250.0), target=None, max_boost=0.0, filter_boost=None, level=None, "
          "no_boost_below=None, smooth='none', keep={})\n--\n\n"
          "Fits the two biquads to a measured response as the designer window and tessavo-cli fit do.\n"
          "measurement and target: a text export's path, or (frequencies, levels). band (lo, hi) in Hz;\n"
          "max_boost, filter_boost and level in dB; no_boost_below in Hz (None: the roll-off, 0: off);\n"
          "smooth 'none', '1/N' or 'var'; keep {1 or 2: 20 register bytes} keeps that biquad.\n"
          "Returns a dict: biquads, errors and deviations before and after, the level, the roll-off,\n"
          "the level change, the largest boost, warnings, the report's lines and the EQ file text.\n"
          "Raises DesignError with the reason when the fit is refused.");
    m.def("import_eq", &ImportEq, "path"_a, "fs"_a,
          "import_eq(path, fs)\n--\n\n"
          "Reads another EQ program's filter file (parametric text, room-EQ filter settings, biquad\n"
          "list, CamillaDSP YAML) and designs its filters at fs as tessavo-cli import-eq does. Returns\n"
          "a dict: format, biquads (each role, bytes, design, description), refit and its error, what\n"
          "was left out, the report's lines and the EQ file text.");
    // The rate here matters for designs without their own fs and is also handed to ExportFilters.
    // The format name is checked in ExportEq, not by the binding.
    m.def("export_eq", &ExportEq, "sections"_a, "fmt"_a, "fs"_a = 48000.0,
          "export_eq(sections, fmt, fs=48000.0)\n--\n\n"
          "The biquads (each 20 register bytes, a design dict, a biquad of fit() or import_eq(), or a\n"
          "tessavo.Section) as a filter file of the format 'apo', 'rew', 'minidsp' or 'camilladsp'.");
}
