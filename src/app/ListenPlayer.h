// What the Listen window plays: a sound through the simulated chip's audio
// path to the computer's audio output (PortAudio: ALSA, PulseAudio, JACK),
// rendered block by block on the audio thread. No Qt: the window owns one
// and hands it the settings its image makes.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dsp/AudioSettings.h"
#include "dsp/ChipAudio.h"

enum class TListenSound { PinkNoise, Sweep, Tone, File };

// Which PWM outputs reach the left and right speaker: one output on both, a
// pair as stereo, or the mean of all six on both.
struct TListenPick {
    int left = 0;   // PWM output 0..5
    int right = 1;
    bool downmix = false;
    bool operator==(const TListenPick&) const = default;
};

class TListenPlayer {
public:
    // Frames the chip model renders per audio callback: 256 at 48 kHz is
    // 5.3 ms, so a change reaches the samples within one such block.
    static constexpr unsigned long kBlockFrames = 256;
    // The generated sounds' level: -12 dBFS peak.
    static constexpr double kSoundLevel = 0.25;
    // A file longer than this is looped over its first kMaxFileSeconds.
    static constexpr double kMaxFileSeconds = 600.0;

    TListenPlayer();
    ~TListenPlayer();
    TListenPlayer(const TListenPlayer&) = delete;
    TListenPlayer& operator=(const TListenPlayer&) = delete;

    // Starts the audio library once and finds the default output device.
    // False, with the reason in words, when there is no output device.
    bool Initialise(std::string& why);
    std::string DeviceName() const { return deviceName; }

    // Opens the default output at fs (stereo) and starts playing. False,
    // with the reason, when the device refuses (a rate it does not take).
    bool Start(double fs, std::string& why);
    void Stop();
    bool IsPlaying() const { return stream != nullptr; }
    // The output latency the device reports for the open stream, seconds.
    double OutputLatency() const { return latency; }
    double SampleRate() const { return rate; }

    // Each of these is picked up at the start of the next block.
    void SetSettings(const TAudioSettings& settings);
    void SetSound(TListenSound sound, double toneHz);
    void SetPick(const TListenPick& pick);
    void SetListeningLevelDb(double db);
    // Reads the whole file (up to kMaxFileSeconds) for the File sound. False
    // with the reason when it is no audio file, or its rate is not fs.
    bool LoadFile(const std::string& path, double fs, std::string& why);

    // The peak of each PWM output since the last call (1.0 full scale).
    std::array<float, kPwmOutputs> TakePeaks();

    // Renders frames as the audio callback does, into interleaved stereo
    // (and the six outputs into pwm when not null, 6 per frame). The
    // callback is this; tests call it without a device.
    void Render(float* stereo, unsigned long frames, float* pwm = nullptr);
    // Frames rendered since Start (or since construction without a stream).
    std::uint64_t FramesRendered() const { return framesRendered.load(); }

private:
    struct TPending {
        std::optional<TAudioSettings> settings;
        std::optional<TListenSound> sound;
        double toneHz = 1000.0;
        std::optional<TListenPick> pick;
        std::optional<double> level;
        std::optional<std::vector<float>> file;
        int fileChannels = 0;
    };
    void TakePending();
    void NextSlots(std::array<float, kInputSlots>& slots);

    bool initialised = false;
    std::string deviceName;
    int device = -1;
    void* stream = nullptr;   // PaStream
    double rate = 48000.0;
    double latency = 0.0;

    std::mutex pendingMutex;
    TPending pending;
    std::atomic<bool> hasPending{false};

    // Audio thread's own state.
    TChipAudio chip{48000.0};
    TListenSound sound = TListenSound::PinkNoise;
    double toneHz = 1000.0;
    TListenPick pick;
    double level = 0.5;   // -6 dB
    std::vector<float> file;
    int fileChannels = 0;
    std::size_t filePosition = 0;
    double phase = 0.0;
    double sweepTime = 0.0;
    std::uint64_t noiseState = 0x9E3779B97F4A7C15ULL;
    std::array<double, 7> pink{};
    std::vector<float> slotBlock, pwmBlock;
    std::array<std::atomic<float>, kPwmOutputs> peaks{};
    std::atomic<std::uint64_t> framesRendered{0};
};
