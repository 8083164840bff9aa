// tessavo-cli: the QXA2740's registers from scripts, test benches and
// production lines. No Qt: it starts without a display.
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "cli/TessavoCli.h"

int main(int argc, char* argv[]) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    TCliEnvironment environment;
    environment.endOnSignals = true;
    // The map installed with the program, found relative to it so a staged
    // install works too.
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec)
        environment.installedMap =
            (self.parent_path() / TESSAVO_DATA_FROM_BIN / "QXA2740.addr").lexically_normal().string();
    return TTessavoCli::RunToDescriptor(args, STDOUT_FILENO, std::cerr, environment);
}
