// tessavo-cli render: file types and sample formats, the channel mapping,
// the two sources of the register image, and the refusals.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CliTestSupport.h"
#include "cli/TessavoCli.h"
#include "link/sim/SimulatedBoard.h"

namespace {

namespace fs = std::filesystem;

using BoardProxy = cli_test::TBoardProxy;

struct Audio {
    int channels = 0, rate = 0, format = 0;
    std::vector<int> samples;   // interleaved, left-justified 32-bit
};

// The master at 0 dB: a reset board powers up with it muted.
constexpr const char* kOpenConfig = "!Master Volume\nX07 30\n";

class RenderTest : public cli_test::TScratchTest {
protected:
    RenderTest() : TScratchTest("tessavo-render") { config = Text("open.cfg", kOpenConfig); }
    std::string Text(const std::string& name, const std::string& text) const { return Write(name, text); }
    // A file of `channels` channels: channel c a ramp of distinct values on
    // the 16-bit grid (so every sample format holds it exactly), scaled by
    // c + 1.
    std::string Input(const std::string& name, int format, int channels, int rate = 48000, int level = 1000) {
        const int frames = 1000;
        SF_INFO info{};
        info.channels = channels;
        info.samplerate = rate;
        info.format = format;
        SNDFILE* f = sf_open(File(name).c_str(), SFM_WRITE, &info);
        EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
        // A float file holds ints as fractions of full scale.
        if (f != nullptr) sf_command(f, SFC_SET_SCALE_INT_FLOAT_WRITE, nullptr, SF_TRUE);
        std::vector<int> samples;
        for (int n = 0; n < frames; ++n)
            for (int c = 0; c < channels; ++c) samples.push_back(((n * 37 % (2 * level)) - level) * (c + 1) * 65536);
        if (f != nullptr) {
            EXPECT_EQ(sf_writef_int(f, samples.data(), frames), frames);
            sf_close(f);
        }
        return File(name);
    }
    static Audio ReadAudio(const std::string& path) {
        Audio a;
        SF_INFO info{};
        SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
        if (f == nullptr) return a;
        a.channels = info.channels;
        a.rate = info.samplerate;
        a.format = info.format;
        // Doubles are exact for every format (PCM is read as a fraction of
        // 2^(bits-1)), then put on the 32-bit grid to compare.
        std::vector<double> values(static_cast<std::size_t>(info.frames * info.channels));
        sf_readf_double(f, values.data(), info.frames);
        for (double v : values)
            a.samples.push_back(
                static_cast<int>(std::clamp(std::llround(std::ldexp(v, 31)), -(1LL << 31), (1LL << 31) - 1)));
        sf_close(f);
        return a;
    }
    static std::vector<int> Channel(const Audio& a, int c) {
        std::vector<int> out;
        for (std::size_t k = static_cast<std::size_t>(c); k < a.samples.size();
             k += static_cast<std::size_t>(a.channels))
            out.push_back(a.samples[k]);
        return out;
    }

    using Outcome = cli_test::TOutcome;
    Outcome Run(std::vector<std::string> args) {
        args.insert(args.begin(), {"--map", TESSAVO_DATA_DIR "/QXA2740.addr"});
        std::ostringstream out, err;
        TCliEnvironment env;
        env.makeTransport = [this](const std::string& option, std::string& error) -> std::unique_ptr<ITransport> {
            if (option == "sim") return std::make_unique<BoardProxy>(board);
            error = "no such adapter";
            return nullptr;
        };
        const int status = TTessavoCli::Run(args, out, err, env);
        return {status, out.str(), err.str()};
    }

    std::string config;
    TSimulatedBoard board;
};

}   // namespace

// Every file type and sample format in and out: six channels at the input's
// rate, PWM1 and PWM2 carrying SDIN1's two channels bit for bit through the
// reset routing at 0 dB, the other four silent.
TEST_F(RenderTest, KeepsSamplesExactInEveryFormat) {
    struct Case {
        const char* out;
        const char* format;
        int outFormat;
        int inFormat;
    };
    // clang-format off
    const Case cases[] = {
        {"o.wav",  "pcm16", SF_FORMAT_WAV | SF_FORMAT_PCM_16,   SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"o.wav",  nullptr, SF_FORMAT_WAV | SF_FORMAT_PCM_24,   SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        {"o.wav",  "pcm32", SF_FORMAT_WAV | SF_FORMAT_PCM_32,   SF_FORMAT_WAV | SF_FORMAT_PCM_32},
        {"o.wav",  "float", SF_FORMAT_WAV | SF_FORMAT_FLOAT,    SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"o.flac", "pcm16", SF_FORMAT_FLAC | SF_FORMAT_PCM_16,  SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {"o.FLAC", "pcm24", SF_FORMAT_FLAC | SF_FORMAT_PCM_24,  SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"o.aif",  "pcm24", SF_FORMAT_AIFF | SF_FORMAT_PCM_24,  SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"o.caf",  "float", SF_FORMAT_CAF | SF_FORMAT_FLOAT,    SF_FORMAT_AIFF | SF_FORMAT_PCM_32},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.out) + " " + (c.format ? c.format : "(default)"));
        const std::string in = Input("in" + std::to_string(c.inFormat), c.inFormat, 2, 44100);
        std::vector<std::string> args = {"render", in, File(c.out), "--config", config};
        if (c.format) args.insert(args.end(), {"--format", c.format});
        const Outcome o = Run(args);
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.err, "");
        const Audio got = ReadAudio(File(c.out));
        EXPECT_EQ(got.channels, 6);
        EXPECT_EQ(got.rate, 44100);
        EXPECT_EQ(got.format, c.outFormat);
        const Audio sent = ReadAudio(in);
        EXPECT_EQ(Channel(got, 0), Channel(sent, 0));
        EXPECT_EQ(Channel(got, 1), Channel(sent, 1));
        for (int p = 2; p < 6; ++p) EXPECT_EQ(Channel(got, p), std::vector<int>(1000, 0)) << "PWM" << p + 1;
        fs::remove(File(c.out));
    }
}

// Channels go to the slots in order, or where --input-map puts them; the
// reset routing sends SDINk to PWM outputs 2k-1 and 2k.
TEST_F(RenderTest, MapsChannelsToSlots) {
    const std::string in = Input("in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 4);
    const Audio sent = ReadAudio(in);
    const std::vector<int> silent(1000, 0);
    struct Case {
        const char* map;                   // nullptr: in order
        std::array<int, 6> channelOfPwm;   // input channel, -1 silent
    };
    const Case cases[] = {
        {nullptr, {0, 1, 2, 3, -1, -1}},
        {"SDIN2L=1", {-1, -1, 0, -1, -1, -1}},
        {"SDIN3R=4,SDIN1L=2,sdin3-l=4", {1, -1, -1, -1, 3, 3}},
        {"SDIN4L=1,SDIN4R=2", {-1, -1, -1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.map ? c.map : "(in order)");
        std::vector<std::string> args = {"render", in, File("out.wav"), "--config", config};
        if (c.map) args.insert(args.end(), {"--input-map", c.map});
        const Outcome o = Run(args);
        ASSERT_EQ(o.status, 0) << o.err;
        const Audio got = ReadAudio(File("out.wav"));
        for (int p = 0; p < 6; ++p) {
            const int from = c.channelOfPwm[static_cast<std::size_t>(p)];
            EXPECT_EQ(Channel(got, p), from < 0 ? silent : Channel(sent, from)) << "PWM" << p + 1;
        }
    }
}

// Without --config the adapter's registers are read: here channel 2 at
// -6 dB and PWM 1 moved to channel 2. The board is only read.
TEST_F(RenderTest, RendersThroughTheAdaptersRegisters) {
    ASSERT_EQ(Run({"set", "07", "30"}).status, 0);
    ASSERT_EQ(Run({"set", "09", "3c"}).status, 0);
    ASSERT_EQ(Run({"set", "25", "00", "11", "23", "45"}).status, 0);
    board.ClearTransactions();
    const std::string in = Input("in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2);
    const Outcome o = Run({"render", in, File("out.wav")});
    ASSERT_EQ(o.status, 0) << o.err;
    for (const TBusTransaction& t : board.Transactions()) EXPECT_NE(t.kind, TBusTransaction::Kind::Write);
    const Audio got = ReadAudio(File("out.wav"));
    const std::vector<int> right = Channel(ReadAudio(in), 1);
    std::vector<int> half;
    for (int v : right) half.push_back(static_cast<int>(std::lround(v * std::pow(10.0, -6.0 / 20.0) / 256.0)) * 256);
    const std::vector<int> pwm1 = Channel(got, 0), pwm2 = Channel(got, 1);
    EXPECT_EQ(pwm1, pwm2);
    for (std::size_t n = 0; n < half.size(); ++n) ASSERT_NEAR(pwm1[n], half[n], 256) << "sample " << n;

    // A muted master is said: the file is silent on purpose.
    ASSERT_EQ(Run({"set", "07", "ff"}).status, 0);
    const Outcome muted = Run({"render", in, File("out.wav")});
    EXPECT_EQ(muted.status, 0);
    EXPECT_NE(muted.err.find("note: the master volume (0x07) is MUTE"), std::string::npos) << muted.err;
    EXPECT_EQ(Channel(ReadAudio(File("out.wav")), 0), std::vector<int>(1000, 0));
    ASSERT_EQ(Run({"set", "07", "30"}).status, 0);

    // What the model passes no signal through is said, and the render goes on.
    ASSERT_EQ(Run({"set", "21", "00", "00", "00", "01"}).status, 0);
    const Outcome noted = Run({"render", in, File("out.wav")});
    EXPECT_EQ(noted.status, 0);
    EXPECT_NE(noted.err.find("tessavo-cli: note: register 0x21 sets routing bits"), std::string::npos) << noted.err;
}

// Refused with a message that names the reason, exit 2, nothing written.
TEST_F(RenderTest, RefusesWhatItCannotRender) {
    const std::string stereo = Input("in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2);
    const std::string slow = Input("slow.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 22050);
    const std::string wide = Input("wide.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 9);
    const std::string text = Text("notes.wav", "these are not samples\n");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const std::string out = File("out.wav");
    const Case cases[] = {
        {{"render", text, out}, "notes.wav is not an audio file"},
        {{"render", File("missing.wav"), out}, "cannot read"},
        {{"render", dir.string(), out}, "not a regular file"},
        {{"render", slow, out}, "sample rate of 22050 Hz, which the chip does not take (32000, 38000, 44100"},
        {{"render", wide, out}, "9 channels, more than the 8 input slots"},
        {{"render", stereo, out, "--input-map", "SDIN1L=3"}, "the input has channels 1 to 2"},
        {{"render", stereo, out, "--input-map", "SDIN9L=1"}, "unknown input slot"},
        {{"render", stereo, File("out.xyz")}, "cannot tell the audio file type"},
        {{"render", stereo, File("out.flac"), "--format", "float"}, "cannot hold six channels of float"},
        {{"render", stereo, out, "--format", "pcm8"}, "bad --format 'pcm8'"},
        {{"render", stereo, out, "--arithmetic", "exact"}, "bad --arithmetic"},
        {{"--adapter", "sim", "render", stereo, out, "--config", config}, "does not go with --adapter"},
        {{"render", stereo, out, "--config", File("none.cfg")}, "cannot read"},
        {{"render", stereo}, "render takes IN and OUT"},
        {{"get", "07", "--format", "pcm16"}, "--format belongs to export, export-eq and render"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const Outcome o = Run(c.args);
        EXPECT_EQ(o.status, 2);
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_FALSE(fs::exists(out));
        EXPECT_FALSE(fs::exists(File("out.xyz")));
        EXPECT_FALSE(fs::exists(File("out.flac")));
    }
    // More channels than slots are fine once the map picks them.
    EXPECT_EQ(Run({"render", wide, out, "--input-map", "SDIN1L=9", "--config", config}).status, 0);
}

// The reference arithmetic passes a level beyond full scale to a float file;
// the chip's saturates at full scale.
TEST_F(RenderTest, ReferenceArithmeticKeepsHeadroom) {
    const std::string loud = Text("loud.cfg", std::string(kOpenConfig) + "X08 00\n");   // +24 dB
    const std::string in = Input("in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 48000, 16000);
    for (const char* arithmetic : {"chip", "reference"}) {
        SCOPED_TRACE(arithmetic);
        ASSERT_EQ(
            Run({"render", in, File("out.wav"), "--config", loud, "--format", "float", "--arithmetic", arithmetic})
                .status,
            0);
        SF_INFO info{};
        SNDFILE* f = sf_open(File("out.wav").c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr);
        std::vector<float> samples(static_cast<std::size_t>(info.frames * 6));
        sf_readf_float(f, samples.data(), info.frames);
        sf_close(f);
        float peak = 0.0f;
        for (std::size_t k = 0; k < samples.size(); k += 6) peak = std::max(peak, std::abs(samples[k]));
        if (std::string(arithmetic) == "chip")
            EXPECT_LE(peak, 1.0f);
        else
            EXPECT_GT(peak, 2.0f);
    }
}
