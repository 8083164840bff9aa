/*
 * Turns a YAML text into filter entries and filter entries back into YAML. ParseCamillaDsp walks
 * the map under "filters" in order: an entry it accepts becomes a TFileFilter holding either a
 * design or five coefficients, an entry of another kind becomes a left-out message, and a faulty
 * one sets read.error and ends the walk. ReadBiquad does the per-type work and tells the last two
 * cases apart through its unsupported flag. WriteCamillaDsp applies the reverse conversions, so
 * the sign of a1 and a2 and the shelf slope's unit have to change on both sides together.
 */
#include "dsp/CamillaDspFile.h"

#include <charconv>
#include <cmath>
#include <exception>

#include <yaml-cpp/yaml.h>

namespace {

// to_chars without a precision writes the shortest text that reads back to the same double, and it
// ignores the locale. That text is far shorter than 64 characters, so the result's error code
// needs no test.
std::string Number(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string LineOf(const YAML::Node& node) { return "line " + std::to_string(node.Mark().line + 1) + ": "; }

// The scalar as a finite number, or nothing.
std::optional<double> NumberOf(const YAML::Node& node) {
    // The test for a missing key has to come first, because asking an invalid node for its type
    // throws.
    if (!node || !node.IsScalar()) return std::nullopt;
    const std::string& text = node.Scalar();
    double value = 0.0;
    std::string_view digits(text);
    // from_chars takes a minus sign but no plus, so "+3.5" loses its sign here. A lone "+" is kept
    // and then fails to parse.
    if (digits.size() > 1 && digits[0] == '+') digits.remove_prefix(1);
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The pointer test refuses trailing text such as "100Hz". from_chars does accept "inf" and
    // "nan", hence the separate test for a finite value.
    if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Folds ASCII letters only and leaves other bytes alone, so the result does not depend on the
// locale.
std::string Lower(std::string text) {
    for (char& c : text) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    return text;
}

// Why the entry cannot be read, or empty; fills the filter.
std::string ReadBiquad(const std::string& name, const YAML::Node& parameters, TFileFilter& filter, bool& unsupported) {
    const YAML::Node typeNode = parameters["type"];
    if (!typeNode || !typeNode.IsScalar()) return "filter '" + name + "' has no parameters type";
    const std::string& type = typeNode.Scalar();
    // Returns an empty text on success and leaves the target untouched on failure. A value that is
    // present but unreadable is reported with its own line; for a missing key there is no such
    // line, and the caller puts the entry's in front.
    const auto need = [&](const char* key, double& into) -> std::string {
        const YAML::Node value = parameters[key];
        if (!value) return "filter '" + name + "' (" + type + ") has no " + key;
        const auto number = NumberOf(value);
        if (!number) return LineOf(value) + "filter '" + name + "': " + key + " is not a number";
        into = *number;
        return {};
    };
    const auto has = [&](const char* key) { return bool(parameters[key]); };
    filter.text = name + " (" + type + ")";
    TDesignRequest d;
    const std::string lower = Lower(type);
    if (lower == "free") {
        std::array<double, 5> c{};
        const char* keys[] = {"b0", "b1", "b2", "a1", "a2"};
        for (std::size_t i = 0; i < 5; ++i)
            if (std::string why = need(keys[i], c[i]); !why.empty()) return why;
        // The textbook denominator's sign, the chip's negated.
        filter.coefficients = {c[0], c[1], c[2], -c[3], -c[4]};
        // Leaves before a design is stored, so a free biquad carries coefficients only.
        return {};
    }
    if (lower == "peaking") {
        d.type = TBiquadType::Peaking;
        if (std::string why = need("freq", d.f0); !why.empty()) return why;
        if (std::string why = need("gain", d.gainDb); !why.empty()) return why;
        // With both keys present bandwidth wins and q is not read.
        if (has("bandwidth")) {
            double bw = 0.0;
            if (std::string why = need("bandwidth", bw); !why.empty()) return why;
            const double p = std::exp2(bw);
            // Q = sqrt(2^bw) / (2^bw - 1): one octave gives p = 2 and q = 1.414, two octaves give
            // p = 4 and q = 0.667.
            d.q = std::sqrt(p) / (p - 1.0);
        } else if (std::string why = need("q", d.q); !why.empty()) {
            return why;
        }
    } else if (lower == "lowshelf" || lower == "highshelf") {
        d.type = lower == "lowshelf" ? TBiquadType::LowShelf : TBiquadType::HighShelf;
        if (std::string why = need("freq", d.f0); !why.empty()) return why;
        if (std::string why = need("gain", d.gainDb); !why.empty()) return why;
        // As with bandwidth above, q wins over slope when both are given.
        if (has("q")) {
            double q = 0.0;
            if (std::string why = need("q", q); !why.empty()) return why;
            const double a = std::pow(10.0, d.gainDb / 40.0);
            // Solves the cookbook's 1/Q^2 = (A + 1/A)(1/S - 1) + 2 for 1/S. At 0 dB, a = 1, so q =
            // 1 gives (1 - 2) / 2 + 1 = 0.5 and a slope of 2; q = 0.7071 gives a slope of 1 at any
            // gain.
            const double inverse = (1.0 / (q * q) - 2.0) / (a + 1.0 / a) + 1.0;
            // Keeps the division below away from zero. The negated comparison also catches NaN.
            if (!(inverse > 0.0)) return "filter '" + name + "': q " + Number(q) + " is too high for a shelf";
            d.slope = 1.0 / inverse;
        } else {
            double slope = 0.0;
            if (std::string why = need("slope", slope); !why.empty()) return why;
            // A slope of 6 dB per octave becomes 0.5.
            d.slope = slope / 12.0;
        }
    } else if (lower == "lowpass" || lower == "highpass" || lower == "notch" || lower == "bandpass" ||
               lower == "allpass") {
        d.type = lower == "lowpass"    ? TBiquadType::LowPass
                 : lower == "highpass" ? TBiquadType::HighPass
                 : lower == "notch"    ? TBiquadType::Notch
                 : lower == "bandpass" ? TBiquadType::BandPass
                                       : TBiquadType::AllPass;
        if (std::string why = need("freq", d.f0); !why.empty()) return why;
        if (std::string why = need("q", d.q); !why.empty()) return why;
    } else {
        // The flag makes the caller list the entry as left out and go on; without it the same text
        // would be an error that rejects the whole file.
        unsupported = true;
        return "a " + type + " biquad is not one the designer makes";
    }
    // Reached only when each number the type needs has been read, so a design is never stored half
    // filled.
    filter.design = d;
    return {};
}

}   // namespace

void ParseCamillaDsp(std::string_view text, TFilterFileRead& read) {
    read.format = TFilterFormat::CamillaDsp;
    YAML::Node root;
    try {
        root = YAML::Load(std::string(text));
    } catch (const YAML::Exception& e) {
        read.error = "line " + std::to_string(e.mark.line + 1) + ": " + e.msg;
        return;
    }
    try {
        // A root that is not a map, such as an empty text or a list, gets an empty node here and
        // ends in the same error as a missing key.
        const YAML::Node filters = root.IsMap() ? root["filters"] : YAML::Node();
        if (!filters || !filters.IsMap()) {
            read.error = "no filters: map";
            return;
        }
        for (const auto& entry : filters) {
            const std::string name = entry.first.IsScalar() ? entry.first.Scalar() : std::string("?");
            const YAML::Node& node = entry.second;
            // The line of the entry's name, used for messages about the entry as a whole.
            const std::string where = LineOf(entry.first);
            if (!node.IsMap() || !node["type"] || !node["type"].IsScalar()) {
                read.error = MessageOf(where, "filter '", name, "' has no type");
                break;
            }
            const std::string type = node["type"].Scalar();
            const YAML::Node parameters = node["parameters"];
            // Skipping with a message rather than an error lets a configuration that also holds
            // other filter types be read for its biquads.
            if (type != "Biquad" && type != "BiquadCombo") {
                read.leftOut.push_back(MessageOf(where, name, " (", type, "): not a biquad; left out"));
                continue;
            }
            if (!parameters || !parameters.IsMap()) {
                read.error = MessageOf(where, "filter '", name, "' has no parameters");
                break;
            }
            TFileFilter filter;
            filter.line = int(entry.first.Mark().line) + 1;
            if (type == "BiquadCombo") {
                const std::string combo = parameters["type"] && parameters["type"].IsScalar()
                                              ? parameters["type"].Scalar()
                                              : std::string("?");
                // A missing or unreadable order gives no value and the entry is left out; "4" and
                // "4.0" both pass.
                const auto order = NumberOf(parameters["order"]);
                const bool lr = combo == "LinkwitzRileyLowpass" || combo == "LinkwitzRileyHighpass";
                if (!lr || !order || *order != 4.0) {
                    read.leftOut.push_back(MessageOf(where, name, " (", combo,
                                                     "): only a fourth-order Linkwitz-Riley combination fits the two "
                                                     "biquads; left out"));
                    continue;
                }
                TDesignRequest d;
                d.type = combo == "LinkwitzRileyLowpass" ? TBiquadType::LR4LowPass : TBiquadType::LR4HighPass;
                const auto freq = NumberOf(parameters["freq"]);
                // Once the combination is one that fits, a bad frequency is an error and no longer
                // a reason to leave the entry out.
                if (!freq) {
                    read.error = MessageOf(where, "filter '", name, "' has no freq");
                    break;
                }
                d.f0 = *freq;
                filter.text = MessageOf(name, " (", combo, ")");
                filter.design = d;
            } else {
                bool unsupported = false;
                if (std::string why = ReadBiquad(name, parameters, filter, unsupported); !why.empty()) {
                    if (unsupported) {
                        read.leftOut.push_back(MessageOf(where, name, ": ", why, "; left out"));
                        continue;
                    }
                    // A text that starts with "line " already names the line of the bad value,
                    // which is closer than the entry's own.
                    read.error = why.starts_with("line ") ? why : where + why;
                    break;
                }
            }
            // Tested after the entry has been accepted, so left-out entries do not count towards
            // the limit. One filter too many is an error, not a truncation.
            if (read.filters.size() == kMaxFileFilters) {
                read.error = where + "more than " + std::to_string(kMaxFileFilters) + " filters";
                break;
            }
            read.filters.push_back(std::move(filter));
        }
    } catch (const YAML::Exception& e) {
        read.error = "line " + std::to_string(e.mark.line + 1) + ": " + e.msg;
    } catch (const std::exception& e) {
        read.error = e.what();
    }
    // All or nothing: filters gathered before the error are dropped, so a caller never sees part
    // of a file.
    if (!read.ok()) {
        read.filters.clear();
        read.leftOut.clear();
    }
}

std::string WriteCamillaDsp(const std::vector<TCamillaFilter>& filters, const std::string& comment) {
    YAML::Emitter out;
    out << YAML::Comment(comment) << YAML::Newline;
    out << YAML::BeginMap << YAML::Key << "filters" << YAML::Value << YAML::BeginMap;
    // The digits are made by Number and handed over as text, so they do not depend on the
    // emitter's precision setting.
    const auto number = [&](const char* key, double value) { out << YAML::Key << key << YAML::Value << Number(value); };
    for (const TCamillaFilter& f : filters) {
        out << YAML::Key << f.name << YAML::Value << YAML::BeginMap;
        out << YAML::Key << "type" << YAML::Value << "Biquad";
        out << YAML::Key << "parameters" << YAML::Value << YAML::BeginMap;
        if (!f.design) {
            const auto& c = f.coefficients;
            out << YAML::Key << "type" << YAML::Value << "Free";
            // Undoes the negation made on reading: a coefficient of 1.9 in the chip's sign is
            // written as a1 = -1.9.
            number("a1", -c[3]);
            number("a2", -c[4]);
            number("b0", c[0]);
            number("b1", c[1]);
            number("b2", c[2]);
        } else {
            const TDesignRequest& d = *f.design;
            switch (d.type) {
                case TBiquadType::Peaking:
                    out << YAML::Key << "type" << YAML::Value << "Peaking";
                    number("freq", d.f0);
                    number("gain", d.gainDb);
                    // Peaking is written with q even if the entry it was read from gave a
                    // bandwidth.
                    number("q", d.q);
                    break;
                case TBiquadType::LowShelf:
                case TBiquadType::HighShelf:
                    out << YAML::Key << "type" << YAML::Value
                        << (d.type == TBiquadType::LowShelf ? "Lowshelf" : "Highshelf");
                    number("freq", d.f0);
                    number("gain", d.gainDb);
                    // Back to dB per octave: a slope of 0.5 is written as 6.
                    number("slope", d.slope * 12.0);
                    break;
                default: {
                    const char* name = d.type == TBiquadType::LowPass    ? "Lowpass"
                                       : d.type == TBiquadType::HighPass ? "Highpass"
                                       : d.type == TBiquadType::Notch    ? "Notch"
                                       : d.type == TBiquadType::BandPass ? "Bandpass"
                                                                         : "Allpass";
                    out << YAML::Key << "type" << YAML::Value << name;
                    number("freq", d.f0);
                    number("q", d.q);
                    break;
                }
            }
        }
        // Closes "parameters", then the filter's own map. The pair after the loop closes "filters"
        // and the root.
        out << YAML::EndMap << YAML::EndMap;
    }
    out << YAML::EndMap << YAML::EndMap;
    return std::string(out.c_str()) + "\n";
}
