/*
 * Plays numpy samples through a TChipAudio set up from a chip's registers, and offers that to
 * Python as Chip.render. The call checks rate, arithmetic, samples and input map in turn and only
 * then runs the read callback, so a bad argument costs no bus traffic. The settings that come back
 * go into a processor made for this call, which works on plain buffers with the interpreter lock
 * released. AddAudioBindings needs Chip and LinkError in the module beforehand.
 */
#include "python/AudioBindings.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cerrno>
#include <string>

#include "controls/AudioSettingsDecoder.h"
#include "dsp/ChipAudio.h"

namespace py = pybind11;
using namespace pybind11::literals;

TChipAudioRead ReadChipAudio(TChipSession& session) {
    TChipAudioRead read;
    // The order matters: Dump fills the image that AudioSettingsOf decodes. The settings are made
    // even after a failed read, so callers look at failure first.
    session.Dump();
    read.failure = session.BusFailure();
    read.settings = AudioSettingsOf(session.Image());
    return read;
}

namespace {

// "SDIN2L=1,..." from a str, or from a dict of slot names to channels.
std::string InputMapText(const py::object& inputMap) {
    if (py::isinstance<py::str>(inputMap)) return inputMap.cast<std::string>();
    if (!py::isinstance<py::dict>(inputMap))
        throw py::type_error("input_map is a dict of slot names to channels ({'SDIN2L': 1}) or a str ('SDIN2L=1')");
    // {'SDIN1L': 2, 'SDIN1R': 1} becomes "SDIN1L=2,SDIN1R=1"; slot names and channel numbers are
    // left to ParseInputMap, as for a str.
    std::string text;
    for (const auto& [slot, channel] : inputMap.cast<py::dict>()) {
        if (!text.empty()) text += ',';
        // Python's bool is a subclass of int, so True would otherwise pass as channel 1.
        if (!py::isinstance<py::int_>(channel) || py::isinstance<py::bool_>(channel))
            throw py::type_error("input_map's channels are ints, counted from 1");
        text += py::str(slot).cast<std::string>() + "=" + std::to_string(channel.cast<long long>());
    }
    if (text.empty()) throw py::value_error("input_map names no slot");
    return text;
}

// The samples as a C-ordered float64 (frames, channels) array, integers
// taken as PCM of their width (int16: 32768 is full scale).
py::array_t<double> AsFrames(const py::object& samples) {
    const py::module_ numpy = py::module_::import("numpy");
    py::array array = numpy.attr("asarray")(samples);
    const py::dtype dtype = array.dtype();
    const char kind = dtype.kind();
    py::array_t<double> frames;
    if (kind == 'f') {
        // C order puts a frame's channels side by side, and render hands the data on as one flat
        // span.
        frames = numpy.attr("ascontiguousarray")(array, "dtype"_a = "float64");
    } else if (kind == 'i' && (dtype.itemsize() == 2 || dtype.itemsize() == 4)) {
        // int16 16384 becomes 0.5 and -32768 becomes -1.0. Other integer widths are refused, among
        // them the int64 that numpy makes of a list of Python ints on 64-bit Linux.
        const double scale = dtype.itemsize() == 2 ? 32768.0 : 2147483648.0;
        frames = numpy.attr("ascontiguousarray")(array, "dtype"_a = "float64").attr("__truediv__")(scale);
    } else {
        throw py::type_error("samples are floats (1.0 full scale) or int16 / int32 PCM, not " +
                             py::str(py::handle(dtype)).cast<std::string>());
    }
    if (frames.ndim() == 1) frames = frames.attr("reshape")(-1, 1);
    if (frames.ndim() != 2) throw py::value_error("samples are (frames,) or (frames, channels)");
    return frames;
}

}   // namespace

void AddAudioBindings(py::module_& m, const std::function<TChipAudioRead(py::handle chip)>& read) {
    py::object chipClass = m.attr("Chip");
    py::object linkError = m.attr("LinkError");
    // read and linkError are captured by value because the function outlives this call.
    const auto render = [read, linkError](py::handle self, const py::object& samples, double fs,
                                          const py::object& inputMap, const std::string& arithmetic) {
        if (!IsChipRate(fs))
            throw py::value_error("the chip does not take a sample rate of " +
                                  py::repr(py::float_(fs)).cast<std::string>() + " Hz (" + ChipRatesText() + ")");
        if (arithmetic != "chip" && arithmetic != "reference")
            throw py::value_error("arithmetic is 'chip' or 'reference', not '" + arithmetic + "'");
        const py::array_t<double> frames = AsFrames(samples);
        const auto count = static_cast<std::size_t>(frames.shape(0));
        const int channels = static_cast<int>(frames.shape(1));
        TInputMap map = DefaultInputMap(channels);
        if (!inputMap.is_none()) {
            std::string error;
            // The limit on channels below holds only without input_map: a map may pick its slots
            // from an array with more channels.
            if (!ParseInputMap(InputMapText(inputMap), channels, map, error)) throw py::value_error(error);
        } else if (channels > kInputSlots) {
            throw py::value_error(std::to_string(channels) +
                                  " channels, more than the 8 input slots SDIN1L to SDIN4R "
                                  "(input_map picks which to take)");
        }
        const TChipAudioRead got = read(self);
        if (got.failure) {
            // The tuple's items become LinkError's arguments; EIO stands in when the failure has
            // no error number.
            PyErr_SetObject(
                linkError.ptr(),
                py::make_tuple(got.failure->errorNumber ? got.failure->errorNumber : EIO, got.failure->message).ptr());
            throw py::error_already_set();
        }
        py::array_t<double> out({static_cast<py::ssize_t>(count), static_cast<py::ssize_t>(kPwmOutputs)});
        TAudioArithmetic a;
        a.reference = arithmetic == "reference";
        // Both pointers are taken before the lock is released; frames and out keep the buffers
        // alive while Process runs.
        const double* in = frames.data();
        double* o = out.mutable_data();
        {
            py::gil_scoped_release release;
            TChipAudio chip(fs, a);
            chip.SetSettings(got.settings);
            chip.Process(std::span<const double>(in, count * static_cast<std::size_t>(channels)), channels, map,
                         std::span<double>(o, count * kPwmOutputs));
        }
        return out;
    };
    // An earlier render on the class, if there is one, is passed as the sibling, so this would
    // join it as an overload.
    chipClass.attr("render") = py::cpp_function(
        render, py::name("render"), py::is_method(chipClass), py::sibling(py::getattr(chipClass, "render", py::none())),
        "samples"_a, "fs"_a, py::kw_only(), "input_map"_a = py::none(), "arithmetic"_a = "chip",
        "render(self, samples, fs, *, input_map=None, arithmetic='chip')\n--\n\n"
        "Plays samples through the audio path the chip's registers set (read from the chip first)\n"
        "and returns the six PWM outputs as a float64 numpy array of shape (frames, 6), 1.0 full\n"
        "scale. samples: (frames,) or (frames, channels), floats (1.0 full scale) or int16 / int32\n"
        "PCM; its channels go to the input slots SDIN1L, SDIN1R, ... SDIN4R in order, or as\n"
        "input_map names them ({'SDIN2L': 1} or 'SDIN2L=1', channels counted from 1; unnamed slots\n"
        "are silent). fs must be a rate the chip takes. arithmetic='reference' computes in 64-bit\n"
        "floating point instead of the chip's fixed point. ValueError for a bad rate, map or shape,\n"
        "LinkError when reading the registers fails.");
}
