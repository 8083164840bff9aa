/*
 * Renders a sound through the chip model and plays the picked PWM outputs on a PortAudio stereo
 * stream. The setters and LoadFile leave their changes in pending under pendingMutex. On the audio
 * thread, Render collects them through TakePending, fills the input slots with NextSlots, runs the
 * chip, and mixes its outputs while noting their peaks for TakePeaks. Initialise has to succeed
 * before Start, and Start replaces the chip only after Stop has ended the callbacks, since no lock
 * guards it.
 */
#include "app/ListenPlayer.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "model/RegularFile.h"

namespace {

// The audio libraries report every card and server they do not find on
// standard error; the window says what matters in its own words.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}
void QuietJack(const char*) {}

// PortAudio calls this with the player given to Pa_OpenStream. Start asks for paFloat32 on two
// channels, so output is interleaved floats; paContinue keeps the stream running until Stop.
int Callback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags,
             void* player) {
    static_cast<TListenPlayer*>(player)->Render(static_cast<float*>(output), frames);
    return paContinue;
}

constexpr double kSweepSeconds = 10.0;
constexpr double kSweepLow = 20.0, kSweepHigh = 20000.0;

}   // namespace

TListenPlayer::TListenPlayer() {
    slotBlock.resize(kBlockFrames * kInputSlots);
    pwmBlock.resize(kBlockFrames * kPwmOutputs);
    chip.SetSettings(TAudioSettings{});
}

TListenPlayer::~TListenPlayer() {
    Stop();
    if (initialised) Pa_Terminate();
}

bool TListenPlayer::Initialise(std::string& why) {
    if (!initialised) {
        // The handlers and the environment variable have to be in place before Pa_Initialize,
        // which probes the host APIs and would otherwise let their messages through. The final 0
        // of setenv keeps a value the user has already set.
        snd_lib_error_set_handler(QuietAlsa);
        jack_set_error_function(QuietJack);
        jack_set_info_function(QuietJack);
        // Asking for JACK must not start a server of its own.
        ::setenv("JACK_NO_START_SERVER", "1", 0);
        const PaError error = Pa_Initialize();
        if (error != paNoError) {
            why = std::string("the audio library did not start: ") + Pa_GetErrorText(error);
            return false;
        }
        initialised = true;
    }
    device = Pa_GetDefaultOutputDevice();
    if (device == paNoDevice) {
        why = "no output device was found (ALSA, PulseAudio and JACK were asked)";
        return false;
    }
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    const PaHostApiInfo* host = info ? Pa_GetHostApiInfo(info->hostApi) : nullptr;
    deviceName = std::string(info ? info->name : "?") + (host ? std::string(" (") + host->name + ")" : std::string());
    return true;
}

// Also serves as a restart: the old stream is stopped first, so no callback is running while rate,
// chip and framesRendered are replaced here without a lock.
bool TListenPlayer::Start(double fs, std::string& why) {
    Stop();
    if (!initialised || device == paNoDevice) {
        why = "no audio output device";
        return false;
    }
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    PaStreamParameters out{};
    out.device = device;
    out.channelCount = 2;
    out.sampleFormat = paFloat32;
    // Low latency, but at least 20 ms, so a busy machine does not drop out;
    // with a 5 ms block and a 10 ms image poll a change is heard within 40 ms.
    out.suggestedLatency = std::max(info ? info->defaultLowOutputLatency : 0.02, 0.02);
    rate = fs;
    // The new chip is built for the new rate and takes over the old one's settings; newer ones
    // still in pending follow with the first Render.
    TAudioSettings settings = chip.Settings();
    chip = TChipAudio(fs);
    chip.SetSettings(settings);
    framesRendered = 0;
    PaStream* opened = nullptr;
    // Opens no input. With kBlockFrames per callback, each callback is one pass of Render's loop,
    // and PortAudio's clipping can be off because Render clamps to -1..1 itself.
    const PaError error = Pa_OpenStream(&opened, nullptr, &out, fs, kBlockFrames, paClipOff, Callback, this);
    if (error != paNoError) {
        why = "the audio output does not play at " + std::to_string(static_cast<long>(fs)) +
              " Hz: " + Pa_GetErrorText(error);
        return false;
    }
    if (const PaError started = Pa_StartStream(opened); started != paNoError) {
        Pa_CloseStream(opened);
        why = std::string("the audio output did not start: ") + Pa_GetErrorText(started);
        return false;
    }
    stream = opened;
    const PaStreamInfo* streamInfo = Pa_GetStreamInfo(opened);
    latency = streamInfo ? streamInfo->outputLatency : out.suggestedLatency;
    return true;
}

// Does nothing without a stream, so repeated calls have no effect. Once Pa_StopStream returns, the
// callback has ended and the audio thread's state may be changed.
void TListenPlayer::Stop() {
    if (stream == nullptr) return;
    Pa_StopStream(static_cast<PaStream*>(stream));
    Pa_CloseStream(static_cast<PaStream*>(stream));
    stream = nullptr;
}

// Each setter fills only its own part of pending. Several calls before the next block keep the
// last value of a part and leave the other parts alone.
void TListenPlayer::SetSettings(const TAudioSettings& settings) {
    std::lock_guard lock(pendingMutex);
    pending.settings = settings;
    hasPending = true;
}

void TListenPlayer::SetSound(TListenSound s, double hz) {
    std::lock_guard lock(pendingMutex);
    pending.sound = s;
    pending.toneHz = hz;
    hasPending = true;
}

void TListenPlayer::SetPick(const TListenPick& p) {
    std::lock_guard lock(pendingMutex);
    pending.pick = p;
    hasPending = true;
}

// Decibels become an amplitude factor before they reach the audio thread: -6 dB gives 0.501, -40
// dB gives 0.01 and 0 dB gives 1.
void TListenPlayer::SetListeningLevelDb(double db) {
    std::lock_guard lock(pendingMutex);
    pending.level = std::pow(10.0, db / 20.0);
    hasPending = true;
}

// Checks and reads the file without the lock, which is taken only to hand the samples over, so a
// long read does not hold up other changes. A failure leaves the file in use untouched.
bool TListenPlayer::LoadFile(const std::string& path, double fs, std::string& why) {
    // A FIFO or a device would hold the window inside the library's open.
    if (!IsRegularFile(path)) {
        why = "cannot read " + path + ": not a regular file";
        return false;
    }
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr) {
        why = path + " is not an audio file this program reads (" + sf_strerror(nullptr) + ")";
        return false;
    }
    if (info.samplerate != static_cast<int>(fs)) {
        why = path + " is at " + std::to_string(info.samplerate) + " Hz and the board at " +
              std::to_string(static_cast<long>(fs)) + " Hz (Simulation > Input Sample Rate sets the board's)";
        sf_close(f);
        return false;
    }
    const auto frames =
        static_cast<sf_count_t>(std::min<double>(static_cast<double>(info.frames), kMaxFileSeconds * info.samplerate));
    std::vector<float> samples(static_cast<std::size_t>(frames * info.channels));
    const sf_count_t got = sf_readf_float(f, samples.data(), frames);
    sf_close(f);
    if (got <= 0) {
        why = path + " holds no samples";
        return false;
    }
    // The read may give fewer frames than the header promised; cutting to got keeps the loop from
    // playing zeros at its end.
    samples.resize(static_cast<std::size_t>(got * info.channels));
    std::lock_guard lock(pendingMutex);
    pending.file = std::move(samples);
    pending.fileChannels = info.channels;
    hasPending = true;
    return true;
}

std::array<float, kPwmOutputs> TListenPlayer::TakePeaks() {
    std::array<float, kPwmOutputs> out{};
    for (std::size_t p = 0; p < kPwmOutputs; ++p) out[p] = peaks[p].exchange(0.0f);
    return out;
}

// Moves the window's changes into the audio thread's own fields. It must not wait for the mutex,
// as a late block is heard as a gap.
void TListenPlayer::TakePending() {
    // The window may be storing: then the change comes with the next block.
    std::unique_lock lock(pendingMutex, std::try_to_lock);
    if (!lock.owns_lock()) return;
    if (pending.settings) chip.SetSettings(*pending.settings);
    if (pending.sound) {
        sound = *pending.sound;
        toneHz = pending.toneHz;
    }
    if (pending.pick) pick = *pending.pick;
    if (pending.level) level = *pending.level;
    if (pending.file) {
        // The old samples go with pending below: one free per file chosen.
        file.swap(*pending.file);
        fileChannels = pending.fileChannels;
        filePosition = 0;
    }
    pending = TPending{};
    // Cleared while the lock is held, so a change stored right after its release raises the flag
    // again and is not lost.
    hasPending = false;
}

// One frame of the eight slots: a generated sound on every slot, a file's
// channels on the slots in turn (a stereo file's left on every left slot).
void TListenPlayer::NextSlots(std::array<float, kInputSlots>& slots) {
    double v = 0.0;
    switch (sound) {
        case TListenSound::Tone:
            // The phase carries over from frame to frame, so a new toneHz causes no jump in the
            // wave. For 1000 Hz at 48000 Hz it advances by 2 pi / 48 each time.
            v = kSoundLevel * std::sin(phase);
            phase = std::fmod(phase + 2.0 * std::numbers::pi * toneHz / rate, 2.0 * std::numbers::pi);
            break;
        case TListenSound::Sweep: {
            // Exponential, 20 Hz to 20 kHz in 10 s, then again from 20 Hz.
            const double k = std::log(kSweepHigh / kSweepLow);
            const double hz = kSweepLow * std::exp(k * sweepTime / kSweepSeconds);
            v = kSoundLevel * std::sin(phase);
            phase = std::fmod(phase + 2.0 * std::numbers::pi * hz / rate, 2.0 * std::numbers::pi);
            sweepTime += 1.0 / rate;
            if (sweepTime >= kSweepSeconds) sweepTime = 0.0;
            break;
        }
        case TListenSound::PinkNoise: {
            // White noise (xorshift) through a -3 dB/octave filter of seven
            // first-order sections.
            noiseState ^= noiseState << 13;
            noiseState ^= noiseState >> 7;
            noiseState ^= noiseState << 17;
            // The top 53 bits times 2^-53 lie from 0 up to, but not including, 1; doubling and
            // subtracting 1 makes that -1 to 1. The state must never be zero, or the shifts would
            // stay at zero.
            const double white = static_cast<double>(noiseState >> 11) * 0x1.0p-53 * 2.0 - 1.0;
            pink[0] = 0.99886 * pink[0] + white * 0.0555179;
            pink[1] = 0.99332 * pink[1] + white * 0.0750759;
            pink[2] = 0.96900 * pink[2] + white * 0.1538520;
            pink[3] = 0.86650 * pink[3] + white * 0.3104856;
            pink[4] = 0.55000 * pink[4] + white * 0.5329522;
            pink[5] = -0.7616 * pink[5] - white * 0.0168980;
            const double out = pink[0] + pink[1] + pink[2] + pink[3] + pink[4] + pink[5] + pink[6] + white * 0.5362;
            // Stored after the sum, so out used the value from the frame before: this term is a
            // one-frame delay without feedback.
            pink[6] = white * 0.115926;
            // About -12 dBFS peak on that filter's gain.
            v = std::clamp(out * 0.05, -1.0, 1.0);
            break;
        }
        case TListenSound::File:
            if (file.empty() || fileChannels <= 0) break;
            // With three channels, slots 0 to 7 take channels 0 1 2 0 1 2 0 1. The samples hold
            // whole frames, so filePosition meets the end exactly and wraps to the first channel.
            for (std::size_t s = 0; s < kInputSlots; ++s)
                slots[s] = file[filePosition + s % static_cast<std::size_t>(fileChannels)];
            filePosition += static_cast<std::size_t>(fileChannels);
            if (filePosition >= file.size()) filePosition = 0;
            return;
    }
    slots.fill(static_cast<float>(v));
}

// The work buffers hold one block, so longer requests are split: 600 frames run as 256, 256 and
// 88. stereo needs room for 2 * frames floats, and pwm, when given, for kPwmOutputs * frames.
void TListenPlayer::Render(float* stereo, unsigned long frames, float* pwm) {
    if (hasPending.load()) TakePending();
    const TInputMap map = DefaultInputMap(kInputSlots);
    unsigned long done = 0;
    while (done < frames) {
        const unsigned long n = std::min<unsigned long>(frames - done, kBlockFrames);
        for (unsigned long f = 0; f < n; ++f) {
            std::array<float, kInputSlots> slots{};
            NextSlots(slots);
            std::copy(slots.begin(), slots.end(), slotBlock.begin() + static_cast<std::ptrdiff_t>(f * kInputSlots));
        }
        std::span<float> outputs(pwmBlock.data(), n * kPwmOutputs);
        chip.Process(std::span<const float>(slotBlock.data(), n * kInputSlots), kInputSlots, map, outputs);
        std::array<float, kPwmOutputs> blockPeaks{};
        for (unsigned long f = 0; f < n; ++f) {
            const float* o = outputs.data() + f * kPwmOutputs;
            // Peaks are taken ahead of pick and level, so the meters show the chip's outputs
            // whatever the listening controls say.
            for (std::size_t p = 0; p < kPwmOutputs; ++p) blockPeaks[p] = std::max(blockPeaks[p], std::abs(o[p]));
            float left = 0.0f, right = 0.0f;
            if (pick.downmix) {
                float sum = 0.0f;
                for (std::size_t p = 0; p < kPwmOutputs; ++p) sum += o[p];
                left = right = sum / kPwmOutputs;
            } else {
                left = o[std::clamp(pick.left, 0, kPwmOutputs - 1)];
                right = o[std::clamp(pick.right, 0, kPwmOutputs - 1)];
            }
            const auto g = static_cast<float>(level);
            stereo[2 * (done + f)] = std::clamp(left * g, -1.0f, 1.0f);
            stereo[2 * (done + f) + 1] = std::clamp(right * g, -1.0f, 1.0f);
        }
        if (pwm != nullptr) std::copy(outputs.begin(), outputs.end(), pwm + done * kPwmOutputs);
        for (std::size_t p = 0; p < kPwmOutputs; ++p)
            if (blockPeaks[p] > peaks[p].load()) peaks[p].store(blockPeaks[p]);
        done += n;
    }
    framesRendered += frames;
}
