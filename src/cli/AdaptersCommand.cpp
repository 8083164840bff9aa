/*
 * Turns a survey of the machine's I2C adapters into one line of output per adapter, tab-separated
 * or JSON. RunAdapters checks its words before surveying, so a usage error touches no adapter. The
 * survey gets a callback that makes a transport from an option, and its finished rows are then
 * printed in the order returned.
 */
#include "cli/AdaptersCommand.h"

#include <nlohmann/json.hpp>

#include "cli/CommandSupport.h"
#include "session/AdapterSurvey.h"

namespace cli {

namespace {

// An empty part still fills its column, so the later ones keep their positions when a line is
// split at tabs.
std::string Column(const std::string& text) { return text.empty() ? "-" : text; }

nlohmann::json TextOrNull(const std::string& text) { return text.empty() ? nlohmann::json() : nlohmann::json(text); }

// The keys tessavo.adapters() uses too.
nlohmann::json AdapterJson(const TAdapterSurveyRow& row, bool probed) {
    nlohmann::json j = {{"bus", row.adapter.DevicePath()},
                        {"name", row.adapter.name},
                        {"driver", TextOrNull(row.adapter.driver)},
                        {"usb", TextOrNull(row.adapter.usbPath)},
                        {"serial", TextOrNull(row.adapter.serial)}};
    if (probed) {
        // Three states: true, false, or null when the probe reached no answer.
        j["chip"] = row.chip ? nlohmann::json(*row.chip) : nlohmann::json();
        if (!row.probeError.empty()) j["probe_error"] = row.probeError;
    }
    return j;
}

}   // namespace

int RunAdapters(const std::vector<std::string>& words, std::ostream& out, std::ostream& err,
                const TCliEnvironment& environment) {
    bool probe = false, json = false;
    for (const std::string& word : words) {
        // Words are read left to right: "--json --help" prints the help, but an unknown word
        // before --help is refused first.
        if (word == "--help" || word == "-h") {
            out << TTessavoCli::HelpText();
            return TTessavoCli::kOk;
        }
        if (word == "--probe")
            probe = true;
        else if (word == "--json")
            json = true;
        else
            return Usage(err, "adapters takes --probe and --json, not '" + word + "'");
    }
    const auto rows = SurveyAdapters(
        *Directory(environment), probe,
        [&](const std::string& option, std::string& error) { return MakeTransport(environment, option, error); });
    for (const TAdapterSurveyRow& row : rows) {
        if (json) {
            // Names and serial numbers are the devices' bytes: replaced
            // where they are no UTF-8 rather than ending the listing.
            out << AdapterJson(row, probe).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
            continue;
        }
        const TAdapterInfo& a = row.adapter;
        out << a.DevicePath() << '\t' << Column(a.name) << '\t' << Column(a.driver) << '\t' << Column(a.usbPath) << '\t'
            << Column(a.serial);
        // Presence is tested before the value: a held false prints "no chip", and only an empty
        // chip prints the error.
        if (probe) out << '\t' << (row.chip ? (*row.chip ? "chip" : "no chip") : "error: " + row.probeError);
        out << '\n';
    }
    // An empty survey prints nothing and also ends here.
    return TTessavoCli::kOk;
}

}   // namespace cli
