// The reference for bench/python_get.py: the loop chip.get runs, in C++.
// Reads every register of the map on the simulated board, through the
// session (link, capture layer, transport) as the Python module does, and
// through bare transport calls; prints, per run, nanoseconds per register
// for each: "session NS transport NS", in the thread's CPU time.
//   session_get MAP RUNS ROUNDS
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "link/sim/SimulatedBoard.h"
#include "model/ConfigDataUnit.h"
#include "session/ChipSession.h"

namespace {

// The thread's CPU time: on a busy machine, wall time counts the others' work.
double ThreadNanoseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

template <typename F>
double NanosecondsPer(std::size_t count, int rounds, F&& body) {
    const double start = ThreadNanoseconds();
    for (int r = 0; r < rounds; ++r) body();
    return (ThreadNanoseconds() - start) / static_cast<double>(count * static_cast<std::size_t>(rounds));
}

}   // namespace

int main(int argc, char* argv[]) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: session_get MAP RUNS ROUNDS\n");
        return 2;
    }
    const int runs = std::atoi(argv[2]), rounds = std::atoi(argv[3]);
    TChipSession session;
    if (session.LoadMap(argv[1]) || session.Open("sim") || session.Connect()) {
        std::fprintf(stderr, "session_get: cannot open the simulated board with %s\n", argv[1]);
        return 1;
    }
    std::vector<std::uint8_t> subs, counts;
    for (const TRegisterRow& row : session.Registers()) {
        subs.push_back(row.subAddress);
        counts.push_back(static_cast<std::uint8_t>(row.byteCount));
    }
    TSimulatedBoard board;
    std::size_t sink = 0;
    for (int run = 0; run < runs; ++run) {
        const double viaSession = NanosecondsPer(subs.size(), rounds, [&] {
            for (std::uint8_t sub : subs) {
                sink += session.ReadRegister(sub).size();
                if (session.BusFailure()) std::abort();
            }
        });
        const double viaTransport = NanosecondsPer(subs.size(), rounds, [&] {
            std::vector<std::uint8_t> data;
            std::int32_t status = 0;
            for (std::size_t i = 0; i < subs.size(); ++i) {
                data.assign(counts[i], 0);
                board.ReadI2C(0x1B, subs[i], counts[i], data, status);
                sink += data.size();
            }
        });
        std::printf("session %.1f transport %.1f\n", viaSession, viaTransport);
    }
    return sink == 0;
}
