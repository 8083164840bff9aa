// What the tessavo-cli suites share: a scratch folder for each test, the
// outcome of one run, and the test's own board handed to the program (which
// owns its transport) through a proxy.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "link/Transport.h"
#include "link/sim/SimulatedBoard.h"

namespace cli_test {

struct TOutcome {
    int status;
    std::string out;
    std::string err;
};

// A folder of its own for each test (named after the process and the test,
// so parallel runs of one suite never meet), emptied before and removed after.
class TScratchTest : public ::testing::Test {
protected:
    explicit TScratchTest(const std::string& prefix)
        : dir(std::filesystem::temp_directory_path() /
              (prefix + "-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    ~TScratchTest() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    std::string File(const std::string& name) const { return (dir / name).string(); }
    // Writes text, bytes as they are, to the file name; its path.
    std::string Write(const std::string& name, const std::string& text) const {
        std::ofstream(File(name), std::ios::binary) << text;
        return File(name);
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(File(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    const std::filesystem::path dir;
};

// The test's board behind the transport the program makes and owns.
class TBoardProxy final : public ITransport {
public:
    explicit TBoardProxy(TSimulatedBoard& board) : board(board) {}
    int GetConnectionStatus(std::int32_t& s) override { return board.GetConnectionStatus(s); }
    int ResetPulse(std::string& t) override { return board.ResetPulse(t); }
    int WriteI2C(std::uint8_t a, std::uint8_t s, std::int32_t n, const std::vector<std::uint8_t>& d,
                 std::int32_t& st) override {
        return board.WriteI2C(a, s, n, d, st);
    }
    int ReadI2C(std::uint8_t a, std::uint8_t s, std::int32_t n, std::vector<std::uint8_t>& d,
                std::int32_t& st) override {
        return board.ReadI2C(a, s, n, d, st);
    }
    std::string Describe() const override { return board.Describe(); }

private:
    TSimulatedBoard& board;
};

}   // namespace cli_test
