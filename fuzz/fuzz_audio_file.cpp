// The audio file reader of tessavo-cli render: arbitrary bytes as IN are
// refused with a reason, or rendered into a six-channel file at IN's rate
// that holds exactly as many frames as IN gives, the slots taken in order.
#include <sndfile.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "dsp/AudioSettings.h"
#include "session/AudioFileRender.h"

namespace {

// One directory for the process's IN and OUT, removed when it ends.
struct TScratch {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("tessavo-fuzz-audio-" + std::to_string(::getpid()));
    TScratch() { std::filesystem::create_directories(dir); }
    ~TScratch() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

const std::filesystem::path& Dir() {
    static const TScratch scratch;
    return scratch.dir;
}

FUZZ_ORACLE long long FramesOf(const std::string& path, int& channels, int& rate) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr) return -1;
    channels = info.channels;
    rate = info.samplerate;
    std::vector<double> block(4096 * static_cast<std::size_t>(info.channels));
    long long frames = 0;
    for (sf_count_t n; (n = sf_readf_double(f, block.data(), 4096)) > 0;) frames += n;
    sf_close(f);
    return frames;
}

}   // namespace

extern "C" FUZZ_ORACLE int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string in = (Dir() / "in.wav").string(), out = (Dir() / "out.wav").string();
    std::FILE* f = std::fopen(in.c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    FUZZ_CHECK(std::fwrite(data, 1, size, f) == size);
    std::fclose(f);
    std::filesystem::remove(out);

    TAudioFileRender render;
    TAudioFileRender::TRequest request;
    request.in = in;
    request.out = out;
    const std::string refused = render.Open(request);
    if (!refused.empty()) {
        FUZZ_CHECK(!std::filesystem::exists(out));
        return 0;
    }
    FUZZ_CHECK(render.Channels() >= 1 && render.Channels() <= kInputSlots);
    TAudioSettings settings;
    const std::string failed = render.Render(settings);
    if (!failed.empty()) {
        FUZZ_CHECK(!std::filesystem::exists(out));
        return 0;
    }
    int inChannels = 0, inRate = 0, outChannels = 0, outRate = 0;
    const long long inFrames = FramesOf(in, inChannels, inRate);
    const long long outFrames = FramesOf(out, outChannels, outRate);
    FUZZ_CHECK(outChannels == kPwmOutputs && outRate == inRate);
    FUZZ_CHECK(outFrames == inFrames);
    return 0;
}
