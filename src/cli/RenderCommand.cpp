/*
 * Renders an audio file through the settings held in the session's register image. Options and the
 * input file are checked first, then the image is filled, either from a configuration file loaded
 * into a simulated board or from the chip behind connect. The settings are decoded from that image
 * and handed to the renderer. Problems come back as a status and message for the caller to report;
 * err receives notes only.
 */
#include "cli/RenderCommand.h"

#include <memory>

#include "cli/TessavoCli.h"
#include "controls/AudioSettingsDecoder.h"
#include "link/sim/SimulatedBoard.h"
#include "model/RegularFile.h"
#include "session/AudioFileRender.h"
#include "session/ChipSession.h"

namespace {

// Status 2 is for what the user asked or supplied, status 3 below for a board that did not do its
// part.
TRenderOutcome Refusal(const std::string& message) { return {TTessavoCli::kUsage, message}; }
TRenderOutcome Failure(const std::string& message) { return {TTessavoCli::kAdapterFailed, message}; }

// Null when the option was not given, which differs from an empty value. The pointer leads into
// c.options and lasts as long as that map is unchanged.
const std::string* Option(const TRenderCommand& c, const char* name) {
    const auto it = c.options.find(name);
    return it == c.options.end() ? nullptr : &it->second;
}

}   // namespace

TRenderOutcome RunRender(const TRenderCommand& command, TChipSession& session,
                         const std::function<std::optional<std::string>()>& connect, std::ostream& err) {
    TAudioFileRender::TRequest request;
    request.in = command.in;
    request.out = command.out;
    if (const std::string* map = Option(command, "--input-map")) {
        if (map->empty()) return Refusal("--input-map needs SLOT=CHANNEL items, e.g. SDIN2L=1");
        request.inputMap = *map;
    }
    if (const std::string* format = Option(command, "--format")) {
        const auto parsed = SampleFormatFromName(*format);
        if (!parsed) return Refusal("bad --format '" + *format + "': pcm16, pcm24, pcm32 or float");
        request.format = *parsed;
    }
    if (const std::string* arithmetic = Option(command, "--arithmetic")) {
        if (*arithmetic != "chip" && *arithmetic != "reference")
            return Refusal("bad --arithmetic '" + *arithmetic + "': chip or reference");
        // Only the two accepted words get this far, so anything but "reference" means the chip's
        // arithmetic.
        request.arithmetic.reference = *arithmetic == "reference";
    }
    const std::string* config = Option(command, "--config");
    if (config && command.adapterGiven)
        return Refusal("--config renders through a reset simulated board of its own: it does not go with --adapter");
    std::string configText;
    if (config) {
        std::string error;
        if (!ReadRegularFile(*config, configText, error)) return Refusal("cannot read " + *config + ": " + error);
        if (const std::string binary = BinaryFileReason(configText); !binary.empty())
            return Refusal("cannot read " + *config + ": " + binary);
    }

    TAudioFileRender render;
    // The input is opened before the session is given a board, so a bad audio file costs no
    // register transfer.
    if (const std::string refused = render.Open(request); !refused.empty()) return Refusal(refused);

    if (config) {
        TRegisterLines lines;
        // The lines themselves are not used here; the call is made for its refusal, before a board
        // is attached.
        if (const auto refused = session.RegisterLines(*config, configText, false, lines))
            return Refusal(refused->message);
        session.Attach(std::make_unique<TSimulatedBoard>(), 1, true);
        if (const auto failed = session.Connect()) return Failure(failed->message);
        // The file is loaded on top of reset values, so registers it does not name hold those and
        // not leftovers.
        if (const auto failed = session.Reset()) return Failure(failed->message);
        session.Load(configText);
    } else {
        if (const auto failed = connect()) return Failure(*failed);
        session.Dump();   // every register into the image
    }
    // Neither Load nor Dump has its outcome looked at above, so a failed transfer shows up here,
    // before a half-filled image is decoded.
    if (const auto failed = session.BusFailure()) return Failure(failed->message);

    for (const std::string& note : UnmodelledSettings(session.Image())) err << "tessavo-cli: note: " << note << '\n';
    const TAudioSettings settings = AudioSettingsOf(session.Image());
    // A reset board's master is MUTE: say why the file is silent.
    if (settings.masterMuted) err << "tessavo-cli: note: the master volume (0x07) is MUTE: every output is silent\n";
    if (const std::string failed = render.Render(settings); !failed.empty()) return Refusal(failed);
    return {};
}
