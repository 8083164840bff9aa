// tessavo-cli's import-eq and export-eq: filter files of other EQ programs
// turned into EQ file lines, and the two biquads written for them.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

bool IsEqFileCommand(std::string_view command);

struct TEqFileArguments {
    std::vector<std::string> words;   // the command and its arguments
    std::optional<std::string> fs, format;
    // Any other option given, by name, to be refused.
    std::vector<std::string> others;
    // The chip's (or the simulated board's) BQ1 and BQ2, for export-eq
    // without an EQ file; may end the run with its own failure.
    std::function<std::array<std::array<std::uint8_t, 20>, 2>()> readBiquads;
};

// Runs import-eq FILE --fs HZ (EQ file text on out, the report on err) or
// export-eq --format F --fs HZ [EQFILE] (the filter file on out). A refusal
// or usage error is said on err and gives status 2.
int RunEqFileCommand(const TEqFileArguments& arguments, std::ostream& out, std::ostream& err);
