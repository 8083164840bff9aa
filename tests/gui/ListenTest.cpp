// Simulation > Listen: the player's blocks pick up a change at once, the
// window follows the image and plays on ALSA's null device, and says so
// when there is no audio device at all.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "AppHarness.h"
#include "app/ListenPlayer.h"
#include "app/ListenWindow.h"
#include "controls/AudioSettingsDecoder.h"
#include "controls/VolumeUnit.h"

namespace {

// ALSA's configuration with its default output the null device (samples
// taken and dropped at the device's pace), as a machine without a sound
// card can have it; unset, this machine has no output device at all.
class NullAudioDevice {
public:
    explicit NullAudioDevice(bool present) {
        const QString conf = dir.filePath(QStringLiteral("null.conf"));
        QFile f(conf);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(present ? "pcm.!default {\n  type null\n}\n" : "pcm.!default {\n  type hw\n  card 97\n}\n");
        f.close();
        const QByteArray path = "/usr/share/alsa/alsa.conf:" + QFile::encodeName(conf);
        ::setenv("ALSA_CONFIG_PATH", path.constData(), 1);
        // No sound server either.
        ::setenv("PULSE_SERVER", "unix:/nonexistent", 1);
    }
    ~NullAudioDevice() { ::unsetenv("ALSA_CONFIG_PATH"); }

private:
    QTemporaryDir dir;
};

// Peak of each PWM output over the rendered frames.
std::array<float, 6> Peaks(const std::vector<float>& pwm, std::size_t from, std::size_t to) {
    std::array<float, 6> peaks{};
    for (std::size_t f = from; f < to; ++f)
        for (std::size_t p = 0; p < 6; ++p) peaks[p] = std::max(peaks[p], std::abs(pwm[f * 6 + p]));
    return peaks;
}

TAudioSettings Open() {
    TAudioSettings s;
    return s;
}

}   // namespace

// A change handed over between two blocks is in the very next block: the
// gain starts its ramp at that block's first frame and has reached the new
// level one ramp later. The pick sends the chosen outputs to the speakers.
TEST(ListenPlayer, AChangeReachesTheNextBlock) {
    TListenPlayer player;
    player.SetSound(TListenSound::Tone, 1000.0);
    player.SetListeningLevelDb(0.0);
    player.SetPick({2, 5, false});
    constexpr std::size_t block = TListenPlayer::kBlockFrames;
    std::vector<float> stereo(2 * block * 8), pwm(6 * block * 8);
    player.Render(stereo.data(), block * 2, pwm.data());
    EXPECT_NEAR(Peaks(pwm, block, 2 * block)[2], TListenPlayer::kSoundLevel, 1e-3);

    TAudioSettings quieter = Open();
    quieter.channelDb[2] = -20.0;
    player.SetSettings(quieter);
    player.Render(stereo.data() + 4 * block, block * 6, pwm.data() + 12 * block);
    // The first frame after the change already moves; 10 ms (480 frames) later it is there.
    EXPECT_LT(std::abs(pwm[2 * block * 6 + 6 * 1 + 2]), TListenPlayer::kSoundLevel);
    const float settled = Peaks(pwm, 2 * block + 480, 8 * block)[2];
    EXPECT_NEAR(20.0 * std::log10(settled / TListenPlayer::kSoundLevel), -20.0, 0.05);
    EXPECT_NEAR(Peaks(pwm, 2 * block + 480, 8 * block)[5], TListenPlayer::kSoundLevel, 1e-3) << "others unchanged";
    // Left speaker PWM 3, right PWM 6.
    for (std::size_t f = 0; f < 8 * block; ++f) {
        ASSERT_EQ(stereo[2 * f], pwm[6 * f + 2]);
        ASSERT_EQ(stereo[2 * f + 1], pwm[6 * f + 5]);
    }
    // A downmix is the mean of the six.
    player.SetPick({0, 0, true});
    player.Render(stereo.data(), block, pwm.data());
    float mean = 0.0f;
    for (std::size_t p = 0; p < 6; ++p) mean += pwm[6 * 7 + p];
    EXPECT_NEAR(stereo[2 * 7], mean / 6.0f, 1e-6);
}

// On ALSA's null device: the stream runs at the board's rate, the latency
// from a change to the speaker (the window's poll, one block, the device's
// buffer) stays within 50 ms, and a volume change shows in the played
// output's peaks one ramp after it.
TEST(ListenPlayer, PlaysOnTheNullDevice) {
    NullAudioDevice device(true);
    TListenPlayer player;
    std::string why;
    ASSERT_TRUE(player.Initialise(why)) << why;
    player.SetSound(TListenSound::Tone, 997.0);
    ASSERT_TRUE(player.Start(48000.0, why)) << why;
    const double budget = TListenWindow::kPollMs / 1000.0 + double(TListenPlayer::kBlockFrames) / 48000.0 +
                          player.OutputLatency();
    EXPECT_LE(budget, 0.050) << "latency " << player.OutputLatency();

    const auto waitFrames = [&](std::uint64_t frames) {
        QElapsedTimer t;
        t.start();
        while (player.FramesRendered() < frames && t.elapsed() < 5000) QThread::msleep(2);
        return player.FramesRendered() >= frames;
    };
    ASSERT_TRUE(waitFrames(4800));
    player.TakePeaks();
    ASSERT_TRUE(waitFrames(player.FramesRendered() + 2400));
    EXPECT_NEAR(player.TakePeaks()[0], TListenPlayer::kSoundLevel, 1e-3);

    TAudioSettings quiet;
    quiet.channelDb[0] = -20.0;
    player.SetSettings(quiet);
    // One block to take it, the 10 ms ramp, then a clean stretch.
    ASSERT_TRUE(waitFrames(player.FramesRendered() + TListenPlayer::kBlockFrames + 480));
    player.TakePeaks();
    ASSERT_TRUE(waitFrames(player.FramesRendered() + 2400));
    const auto peaks = player.TakePeaks();
    EXPECT_NEAR(20.0 * std::log10(peaks[0] / TListenPlayer::kSoundLevel), -20.0, 0.1);
    EXPECT_NEAR(peaks[1], TListenPlayer::kSoundLevel, 1e-3);
    player.Stop();
    EXPECT_FALSE(player.IsPlaying());
}

// What reaches the audio device is the model's output bit for bit: ALSA's
// file plugin (in front of the null device) keeps every sample played, and
// a stereo sweep, padded with a second of silence so every tail has ended,
// comes back as PWM 1 and PWM 2 of the model rendered offline, after the
// silence the output may start with.
TEST(ListenPlayer, PlayedSweepComesBackBitExact) {
    QTemporaryDir dir;
    const QString played = dir.filePath(QStringLiteral("played.raw"));
    const QString conf = dir.filePath(QStringLiteral("file.conf"));
    QFile c(conf);
    ASSERT_TRUE(c.open(QIODevice::WriteOnly));
    c.write("pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \"" + QFile::encodeName(played) +
            "\"\n  format \"raw\"\n}\n");
    c.close();
    ::setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + QFile::encodeName(conf)).constData(), 1);

    // Half a second of an exponential sweep from 20 Hz to 20 kHz, starting
    // at its peak so the first sample is not 0, right channel inverted and
    // halved, then a second of silence; 24-bit, so floats hold it exactly.
    constexpr int kFs = 48000, kSweep = kFs / 2, kFrames = kSweep + kFs;
    std::vector<int> pcm(2 * kFrames, 0);
    const double k = std::log(1000.0);
    for (int n = 0; n < kSweep; ++n) {
        const double t = double(n) / kFs, T = double(kSweep) / kFs;
        const double v = 0.25 * std::cos(2 * M_PI * 20.0 * T / k * (std::exp(t / T * k) - 1.0));
        pcm[2 * n] = int(std::lround(v * 8388608.0)) * 256;
        pcm[2 * n + 1] = -int(std::lround(v * 4194304.0)) * 256;
    }
    const QString sweep = dir.filePath(QStringLiteral("sweep.wav"));
    SF_INFO info{};
    info.channels = 2;
    info.samplerate = kFs;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    SNDFILE* f = sf_open(QFile::encodeName(sweep).constData(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    sf_writef_int(f, pcm.data(), kFrames);
    sf_close(f);

    TListenPlayer player;
    std::string why;
    ASSERT_TRUE(player.Initialise(why)) << why;
    ASSERT_TRUE(player.LoadFile(QFile::encodeName(sweep).toStdString(), kFs, why)) << why;
    player.SetSound(TListenSound::File, 0.0);
    player.SetListeningLevelDb(0.0);
    player.SetPick({0, 1, false});
    ASSERT_TRUE(player.Start(kFs, why)) << why;
    QElapsedTimer t;
    t.start();
    while (player.FramesRendered() < std::uint64_t(kFrames) && t.elapsed() < 10000) QThread::msleep(2);
    player.Stop();
    ::unsetenv("ALSA_CONFIG_PATH");
    ASSERT_GE(player.FramesRendered(), std::uint64_t(kFrames));

    // The model offline: the file's channels on the slots in turn.
    std::vector<float> in(std::size_t(kFrames) * kInputSlots), out(std::size_t(kFrames) * kPwmOutputs);
    for (int n = 0; n < kFrames; ++n)
        for (int s = 0; s < kInputSlots; ++s)
            in[std::size_t(n * kInputSlots + s)] = float(pcm[2 * n + s % 2]) / 2147483648.0f;
    TChipAudio model(kFs);
    model.SetSettings(TAudioSettings{});
    model.Process(in, kInputSlots, DefaultInputMap(kInputSlots), out);

    QFile raw(played);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    std::vector<float> got(std::size_t(bytes.size()) / sizeof(float));
    std::memcpy(got.data(), bytes.constData(), got.size() * sizeof(float));
    std::size_t start = 0;
    while (start < got.size() && got[start] == 0.0f) ++start;
    start -= start % 2;
    ASSERT_GE(got.size(), start + 2 * std::size_t(kFrames)) << "the whole sweep and its silence were played";
    for (int n = 0; n < kFrames; ++n) {
        ASSERT_EQ(got[start + 2 * std::size_t(n)], out[std::size_t(n) * kPwmOutputs]) << "frame " << n;
        ASSERT_EQ(got[start + 2 * std::size_t(n) + 1], out[std::size_t(n) * kPwmOutputs + 1]) << "frame " << n;
    }
}

// The window follows the image (here the volume panel's register and a
// console-style store) while it plays, and stops when it is closed.
TEST(ListenWindow, FollowsTheImageWhilePlaying) {
    NullAudioDevice device(true);
    TAppHarness h;
    ASSERT_TRUE(h.Start());
    ASSERT_TRUE(h.Click(QStringLiteral("SimListen")));
    auto& window = h.Get<TListenWindow>(QStringLiteral("ListenForm"));
    auto& play = h.Get<QPushButton>(QStringLiteral("ListenPlayButton"));
    ASSERT_TRUE(play.isEnabled()) << h.Text(QStringLiteral("ListenStatusLabel")).toStdString();
    play.click();
    ASSERT_TRUE(window.Player().IsPlaying()) << h.Text(QStringLiteral("ListenStatusLabel")).toStdString();
    EXPECT_TRUE(h.Text(QStringLiteral("ListenStatusLabel")).startsWith(QStringLiteral("Playing at 48000 Hz")));

    TVolume::StoreVolumeCode(h.Image(), TVolume::RegisterOf(3), 60);
    h.Image().SendRegister(TVolume::RegisterOf(3));
    window.Poll();
    EXPECT_EQ(window.SentSettings(), AudioSettingsOf(h.Image()));
    EXPECT_EQ(window.SentSettings().channelDb[2], -6.0);
    TVolume::StoreChannelMute(h.Image(), 2, true);
    window.Poll();
    EXPECT_TRUE(window.SentSettings().softMuted[1]);

    window.close();
    EXPECT_FALSE(window.Player().IsPlaying());
    EXPECT_FALSE(play.isChecked());
}

// Without an audio device the window says so, cannot play, and the rest of
// the program goes on.
TEST(ListenWindow, SaysWhenThereIsNoAudioDevice) {
    NullAudioDevice device(false);
    TAppHarness h;
    ASSERT_TRUE(h.Start());
    ASSERT_TRUE(h.Click(QStringLiteral("SimListen")));
    EXPECT_FALSE(h.Get<QPushButton>(QStringLiteral("ListenPlayButton")).isEnabled());
    EXPECT_TRUE(h.Text(QStringLiteral("ListenStatusLabel")).startsWith(QStringLiteral("No audio output:")))
        << h.Text(QStringLiteral("ListenStatusLabel")).toStdString();
    h.Get<QComboBox>(QStringLiteral("ListenSoundCombo")).setCurrentIndex(2);
    h.ClearRecord();
    h.Image().SendRegister(0x07);
    EXPECT_EQ(h.WriteList().size(), 1u) << "the chip is still reached";
}

// A file that is not at the board's rate, or not audio, is refused in the
// status line; one that is becomes the looped sound.
TEST(ListenWindow, BrowsesForAFile) {
    NullAudioDevice device(false);
    TAppHarness h;
    ASSERT_TRUE(h.Start());
    ASSERT_TRUE(h.Click(QStringLiteral("SimListen")));
    const QString notAudio = QDir(h.Dir()).filePath(QStringLiteral("notes.wav"));
    QFile f(notAudio);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not samples");
    f.close();
    const auto saved = TListenWindow::OpenNameAsker();
    TListenWindow::OpenNameAsker() = [&](QWidget*) { return notAudio; };
    h.Click(QStringLiteral("ListenBrowseButton"));
    EXPECT_TRUE(h.Text(QStringLiteral("ListenStatusLabel")).contains(QStringLiteral("is not an audio file")));
    EXPECT_EQ(h.Get<QLineEdit>(QStringLiteral("ListenFileEdit")).text(), QString());

    // A WAV at the board's 48 kHz: chosen, and the sound becomes the file.
    const QString tone = QDir(h.Dir()).filePath(QStringLiteral("tone.wav"));
    SF_INFO info{};
    info.channels = 2;
    info.samplerate = 48000;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(QFile::encodeName(tone).constData(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    std::vector<short> samples(2 * 480, 8192);
    sf_writef_short(file, samples.data(), 480);
    sf_close(file);
    TListenWindow::OpenNameAsker() = [&](QWidget*) { return tone; };
    h.Click(QStringLiteral("ListenBrowseButton"));
    EXPECT_EQ(h.Get<QLineEdit>(QStringLiteral("ListenFileEdit")).text(), tone);
    EXPECT_EQ(h.Get<QComboBox>(QStringLiteral("ListenSoundCombo")).currentIndex(), int(TListenSound::File));
    auto& window = h.Get<TListenWindow>(QStringLiteral("ListenForm"));
    std::vector<float> stereo(2 * 256), pwm(6 * 256);
    TVolume::StoreVolumeCode(h.Image(), TVolume::kMasterRegister, 48);   // 0 dB, not MUTE
    window.Poll();
    window.Player().Render(stereo.data(), 256, pwm.data());
    EXPECT_EQ(pwm[6 * 10 + 0], 0.25f) << "the file's left channel through SDIN1L to PWM 1 at 0 dB";
    TListenWindow::OpenNameAsker() = saved;
}
