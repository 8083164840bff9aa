// An audio file played through the simulated chip's audio path into a file
// of its six PWM outputs: read, rendered and written in blocks, so a file of
// any length takes the same memory. WAV, FLAC and the other containers the
// sound-file library handles, 16, 24, 32-bit and float samples.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dsp/AudioSettings.h"
#include "dsp/ChipAudio.h"

enum class TSampleFormat { Pcm16, Pcm24, Pcm32, Float };
// "pcm16", "pcm24", "pcm32", "float", in any case.
std::optional<TSampleFormat> SampleFormatFromName(std::string_view name);

class TAudioFileRender {
public:
    static constexpr std::size_t kBlockFrames = 4096;

    struct TRequest {
        std::string in, out;
        // "SDIN1L=1,..." or empty: the input's channels to the slots in order.
        std::string inputMap;
        TSampleFormat format = TSampleFormat::Pcm24;
        TAudioArithmetic arithmetic;
    };

    TAudioFileRender();
    ~TAudioFileRender();
    TAudioFileRender(const TAudioFileRender&) = delete;
    TAudioFileRender& operator=(const TAudioFileRender&) = delete;

    // Opens IN and checks everything before anything is written. Empty when
    // the render can go ahead; otherwise why not, naming the file: IN not a
    // regular file or not audio, a sample rate the chip does not take, more
    // channels than input slots (unless the input map picks the channels),
    // a bad input map, an OUT whose name ends in no container the library
    // writes, or a sample format that container cannot hold.
    std::string Open(const TRequest& request);
    int Channels() const { return channels; }
    double SampleRate() const { return sampleRate; }

    // Renders the whole of IN through the settings into OUT (six channels,
    // PWM1 to PWM6) by the safe writer: OUT appears only once complete, and
    // a failure leaves it as it was. Empty when written, else why not.
    std::string Render(const TAudioSettings& settings);

private:
    struct TFile;
    std::unique_ptr<TFile> input;
    TRequest request;
    TInputMap map{};
    int channels = 0;
    double sampleRate = 0.0;
    int outFormat = 0;   // the library's major format | subtype
    bool read = false;   // IN's frames were read by an earlier Render
};
