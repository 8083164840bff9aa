// How long a change takes from the Listen window to the audio output: the
// player plays a tone with the master muted, the master is unmuted, and the
// time until the first block carrying sound has been rendered is taken,
// many times. The device's own output latency (its buffer) and the window's
// poll of the image come on top. bench/listen_latency.sh runs it against a
// JACK server with its dummy driver, which takes the samples at the pace of
// a sound card.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/ListenPlayer.h"
#include "app/ListenWindow.h"

int main(int argc, char** argv) {
    const int trials = argc > 1 ? std::atoi(argv[1]) : 50;
    using Clock = std::chrono::steady_clock;
    TListenPlayer player;
    std::string why;
    if (!player.Initialise(why)) {
        std::fprintf(stderr, "listen_latency: %s\n", why.c_str());
        return 1;
    }
    player.SetSound(TListenSound::Tone, 1000.0);
    TAudioSettings muted, open;
    muted.masterMuted = true;
    player.SetSettings(muted);
    if (!player.Start(48000.0, why)) {
        std::fprintf(stderr, "listen_latency: %s\n", why.c_str());
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<double> ms;
    for (int t = 0; t < trials; ++t) {
        player.SetSettings(muted);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        player.TakePeaks();
        const auto start = Clock::now();
        player.SetSettings(open);
        while (player.TakePeaks()[0] == 0.0f && Clock::now() - start < std::chrono::seconds(1))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2], worst = ms.back();
    const double device = player.OutputLatency() * 1000.0;
    std::printf("device %s, block %lu frames at 48 kHz, output latency %.1f ms\n", player.DeviceName().c_str(),
                TListenPlayer::kBlockFrames, device);
    std::printf("change to rendered block over %d trials: median %.1f ms, worst %.1f ms\n", trials, median, worst);
    std::printf("heard at worst after %.1f ms (window poll %d ms + worst + output latency)\n",
                TListenWindow::kPollMs + worst + device, TListenWindow::kPollMs);
    player.Stop();
    return 0;
}
