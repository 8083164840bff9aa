// tessavo-cli render: an audio file through the audio path of the chip the
// register image describes, into a file of the six PWM outputs.
#pragma once
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

class TChipSession;

// The option names render reads, each with a value. Its --format is
// export's too: export's option list takes it, and the parse hands it on.
inline constexpr std::string_view kRenderOptionNames[] = {"--config", "--input-map", "--arithmetic"};

struct TRenderCommand {
    std::string in, out;
    std::map<std::string, std::string, std::less<>> options;   // by name, from kRenderOptionNames
    bool adapterGiven = false;                                 // --adapter was on the command line
};

struct TRenderOutcome {
    int status = 0;        // TTessavoCli::Exit
    std::string message;   // why not, when status is not 0
};

// Checks the options and IN before any register is touched; then, with
// --config, resets a simulated board of its own and loads the file into it
// (the adapter stays untouched), otherwise reads the chip's registers
// through connect (which attaches and connects the --adapter one, or says
// why it could not); then renders. Each thing the image sets that the model
// passes no signal through is one "note:" line on err.
TRenderOutcome RunRender(const TRenderCommand& command, TChipSession& session,
                         const std::function<std::optional<std::string>()>& connect, std::ostream& err);
