// tessavo-cli adapters [--probe] [--json]: the machine's I2C adapters, one
// a line, with what tells identical ones apart.
#pragma once
#include <ostream>
#include <string>
#include <vector>

#include "cli/TessavoCli.h"

namespace cli {

// words: what follows "adapters". Lines of tab-separated columns: bus,
// kernel name, driver, USB port, USB serial ("-" for a part an adapter
// lacks) and with --probe "chip", "no chip" or "error: REASON"; with --json
// one object a line (AdapterJson). An adapter that cannot be probed is no
// failure of the command.
int RunAdapters(const std::vector<std::string>& words, std::ostream& out, std::ostream& err,
                const TCliEnvironment& environment);

}   // namespace cli
