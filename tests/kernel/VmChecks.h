// What the programs run inside the test machine share: checks printed as
// "ok - ..." or "FAIL - ...", counted for the closing "N passed, N failed"
// line, and busybox run through the shell.
#pragma once
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vm {

inline int passed = 0;
inline int failed = 0;

inline void Check(bool ok, const std::string& what) {
    (ok ? passed : failed)++;
    std::printf("%s - %s\n", ok ? "ok" : "FAIL", what.c_str());
    std::fflush(stdout);
}

inline int Summary() {
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}

inline int Sh(const std::string& command) {
    const int r = std::system(command.c_str());
    return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

// The command's standard output, without its line end.
inline std::string ShOut(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// As i2cget prints a byte.
inline std::string Hex(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", value & 0xFF);
    return text;
}

// A register of the stub's chip (0x1B) on /dev/i2c-BUS, as busybox reads it.
inline std::string StubByte(unsigned bus, unsigned sub) {
    return ShOut("i2cget -y " + std::to_string(bus) + " 0x1b " + Hex(sub) + " 2>&1");
}

}   // namespace vm

// The condition is evaluated before the message, which often shows the
// state the condition left behind.
#define CHECK(condition, message)          \
    do {                                   \
        const bool checked_ = (condition); \
        vm::Check(checked_, message);      \
    } while (0)
