/*
 * Checks a render request in full, then streams the input file through a simulated chip into a
 * six-channel output file. Open settles the channel count, rate, input map and output format and
 * keeps them in the object; Render relies on them and refuses to run until an Open has succeeded.
 * Render works block by block: frames are read as doubles, processed, converted to the sample
 * format asked for and written through the safe writer's descriptor. The output is committed only
 * after the last block and the library's close have succeeded.
 */
#include "session/AudioFileRender.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <vector>

#include "controls/AudioSettingsDecoder.h"
#include "model/RegularFile.h"
#include "model/SafeFileWriter.h"

namespace {

std::string Lower(std::string_view text) {
    std::string out;
    // tolower is undefined for negative values other than EOF, which a plain char above 0x7F can
    // be, hence the cast.
    for (char c : text) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

int SubtypeOf(TSampleFormat format) {
    switch (format) {
        case TSampleFormat::Pcm16: return SF_FORMAT_PCM_16;
        case TSampleFormat::Pcm24: return SF_FORMAT_PCM_24;
        case TSampleFormat::Pcm32: return SF_FORMAT_PCM_32;
        case TSampleFormat::Float: return SF_FORMAT_FLOAT;
    }
    return SF_FORMAT_PCM_24;
}

const char* FormatName(TSampleFormat format) {
    switch (format) {
        case TSampleFormat::Pcm16: return "16-bit";
        case TSampleFormat::Pcm24: return "24-bit";
        case TSampleFormat::Pcm32: return "32-bit";
        case TSampleFormat::Float: return "float";
    }
    return "";
}

int BitsOf(TSampleFormat format) {
    switch (format) {
        case TSampleFormat::Pcm16: return 16;
        case TSampleFormat::Pcm24: return 24;
        // Float lands here with Pcm32, but Render uses the scale and shift made from this only for
        // the integer formats.
        default: return 32;
    }
}

// The library's container for a file name's extension ("wav", "flac",
// "aiff" or "aif", "caf", ...): the first major format that names it.
std::optional<int> MajorFormatOf(const std::string& path) {
    // "take.WAV" gives ".WAV", then ".wav", and "wav" once the dot is erased.
    std::string extension = Lower(std::filesystem::path(path).extension().string());
    if (extension.empty()) return std::nullopt;
    extension.erase(0, 1);
    if (extension == "aif") extension = "aiff";
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int k = 0; k < count; ++k) {
        SF_FORMAT_INFO info{};
        // The format field carries the index in; the library overwrites it with the format code it
        // stands for.
        info.format = k;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) != 0 || info.extension == nullptr) continue;
        if (extension == info.extension) return info.format & SF_FORMAT_TYPEMASK;
    }
    return std::nullopt;
}

}   // namespace

std::optional<TSampleFormat> SampleFormatFromName(std::string_view name) {
    const std::string n = Lower(name);
    if (n == "pcm16") return TSampleFormat::Pcm16;
    if (n == "pcm24") return TSampleFormat::Pcm24;
    if (n == "pcm32") return TSampleFormat::Pcm32;
    if (n == "float") return TSampleFormat::Float;
    return std::nullopt;
}

struct TAudioFileRender::TFile {
    SNDFILE* file = nullptr;
    ~TFile() {
        // Owning the handle here lets every early return in Open close the input by itself.
        if (file != nullptr) sf_close(file);
    }
};

TAudioFileRender::TAudioFileRender() = default;
// Defined here because the unique_ptr member can destroy a TFile only where that type is complete.
TAudioFileRender::~TAudioFileRender() = default;

std::string TAudioFileRender::Open(const TRequest& r) {
    // The old input goes first, so after a failed Open no input is held and Render refuses instead
    // of using a file from an earlier request.
    input.reset();
    read = false;
    request = r;
    if (!IsRegularFile(r.in)) {
        std::error_code ec;
        return "cannot read " + r.in + ": " +
               (std::filesystem::exists(r.in, ec) ? "not a regular file" : "No such file or directory");
    }
    SF_INFO info{};
    auto file = std::make_unique<TFile>();
    file->file = sf_open(r.in.c_str(), SFM_READ, &info);
    if (file->file == nullptr) return r.in + " is not an audio file this program reads (" + sf_strerror(nullptr) + ")";
    channels = info.channels;
    sampleRate = info.samplerate;
    if (!IsChipRate(sampleRate))
        return r.in + " has a sample rate of " + std::to_string(info.samplerate) +
               " Hz, which the chip does not take (" + ChipRatesText() + ")";
    // Without a map the channels fill the slots in order and so must not outnumber them; with one,
    // the file may have more channels, since the map picks among them.
    if (r.inputMap.empty()) {
        if (channels > kInputSlots)
            return r.in + " has " + std::to_string(channels) + " channels, more than the " +
                   std::to_string(kInputSlots) + " input slots SDIN1L to SDIN4R (--input-map picks which to take)";
        map = DefaultInputMap(channels);
    } else {
        std::string error;
        if (!ParseInputMap(r.inputMap, channels, map, error)) return error;
    }
    const auto major = MajorFormatOf(r.out);
    if (!major) return "cannot tell the audio file type of " + r.out + " from its name (.wav, .flac, .aiff, .caf, ...)";
    SF_INFO out{};
    out.samplerate = info.samplerate;
    out.channels = kPwmOutputs;
    out.format = *major | SubtypeOf(r.format);
    // The library judges the container, subtype and channel count together from the description
    // alone, so no output file is touched yet.
    if (sf_format_check(&out) == 0)
        return std::string("a ") + std::filesystem::path(r.out).extension().string() +
               " file cannot hold six channels of " + FormatName(r.format) + " samples";
    outFormat = out.format;
    input = std::move(file);
    return {};
}

std::string TAudioFileRender::Render(const TAudioSettings& settings) {
    if (!input) return "no input file is open";
    SNDFILE* in = input->file;
    // Only a second render goes back to the start: on a damaged FLAC stream
    // a seek decodes other frames than a plain read, and a file renders as
    // any reader of it reads it.
    if (read) sf_seek(in, 0, SEEK_SET);
    // Set before the output is opened, so a Render that fails from here on still makes the next
    // one seek back to the start.
    read = true;
    TSafeFileWriter writer;
    if (!writer.Open(request.out)) return WriteFailureText(request.out, writer.Failure());
    SF_INFO info{};
    info.samplerate = static_cast<int>(sampleRate);
    info.channels = kPwmOutputs;
    info.format = outFormat;
    // SF_FALSE keeps sf_close from closing the descriptor: it belongs to the writer, which still
    // has to commit or discard the file.
    SNDFILE* out = sf_open_fd(writer.Descriptor(), SFM_WRITE, &info, SF_FALSE);
    if (out == nullptr) {
        const std::string reason = sf_strerror(nullptr);
        writer.Discard();
        return WriteFailureText(request.out, reason);
    }
    // A new chip for each render, so no audio state of an earlier one carries over.
    TChipAudio chip(sampleRate, request.arithmetic);
    chip.SetSettings(settings);

    const auto frames = static_cast<std::size_t>(kBlockFrames);
    std::vector<double> inBlock(frames * static_cast<std::size_t>(channels));
    std::vector<double> outBlock(frames * kPwmOutputs);
    std::vector<int> ints(request.format == TSampleFormat::Float ? 0 : outBlock.size());
    std::vector<float> floats(request.format == TSampleFormat::Float ? outBlock.size() : 0);
    const int bits = BitsOf(request.format);
    // For 24-bit samples the scale is 2^23 = 8388608 and the shift is 8.
    const double scale = std::ldexp(1.0, bits - 1);
    const int shift = 32 - bits;
    std::string failure;
    while (failure.empty()) {
        const sf_count_t n = sf_readf_double(in, inBlock.data(), static_cast<sf_count_t>(frames));
        // Both the end of the file and a read error stop the loop here; sf_error tells them apart
        // afterwards.
        if (n <= 0) break;
        const auto count = static_cast<std::size_t>(n);
        // The last block is usually short, so the spans cover only the frames just read and not
        // what the buffers still hold from the block before.
        std::span<double> outFrames(outBlock.data(), count * kPwmOutputs);
        chip.Process(std::span<const double>(inBlock.data(), count * static_cast<std::size_t>(channels)), channels, map,
                     outFrames);
        sf_count_t written = 0;
        if (request.format == TSampleFormat::Float) {
            std::transform(outFrames.begin(), outFrames.end(), floats.begin(),
                           [](double v) { return static_cast<float>(v); });
            written = sf_writef_float(out, floats.data(), n);
        } else {
            // Ints are written left-justified and the library keeps their
            // top bits, so a value already on the file's grid goes through
            // unchanged; its double writer would scale by 2^(bits-1) - 1.
            std::transform(outFrames.begin(), outFrames.end(), ints.begin(), [&](double v) {
                // At 24 bits 0.5 becomes 4194304 and, times 256, 1073741824. Full scale 1.0 would
                // be 8388608, one past the top, and is clamped to 8388607; -1.0 gives exactly the
                // lowest int. NaN is written as silence, since clamp would let it through to an
                // undefined conversion.
                const double q = std::isnan(v) ? 0.0 : std::clamp(std::nearbyint(v * scale), -scale, scale - 1.0);
                return static_cast<int>(static_cast<std::int64_t>(q) * (std::int64_t{1} << shift));
            });
            written = sf_writef_int(out, ints.data(), n);
        }
        if (written != n) failure = sf_strerror(out);
    }
    if (failure.empty() && sf_error(in) != SF_ERR_NO_ERROR)
        failure = "cannot read " + request.in + ": " + sf_strerror(in);
    else if (!failure.empty())
        failure = WriteFailureText(request.out, failure);
    // Closing can still write to the file, so it comes before the commit and its failure counts,
    // but an earlier failure keeps its own message.
    if (sf_close(out) != 0 && failure.empty()) failure = WriteFailureText(request.out, sf_strerror(nullptr));
    if (!failure.empty()) {
        writer.Discard();
        return failure;
    }
    if (!writer.Commit()) return WriteFailureText(request.out, writer.Failure());
    return {};
}
