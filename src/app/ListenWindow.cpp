/*
 * Builds the dialog that plays a sound through the simulated chip and keeps it in step with the
 * register image. The widgets' signals lead to ApplySound, ApplyPick, Play and the player's
 * setters, which pass the choices on to the audio thread. While playing, a timer runs Poll, which
 * compares the image with sent, the settings last handed over, and passes on a difference. Poll
 * also reopens the stream when the board's sample rate changes and has the meters drawn from the
 * player's peaks.
 */
#include "app/ListenWindow.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

#include "controls/AudioSettingsDecoder.h"
#include "core/forms/HandlerGuard.h"
#include "link/sim/SimulatedBoard.h"

namespace {

constexpr double kMeterFloorDb = -60.0;

// A row of the Hear list. The combo's index is also the index into kPicks, so a caption and its
// outputs stay together when rows are added or moved.
struct TPickRow {
    const char* caption;
    TListenPick pick;
};
// clang-format off
const TPickRow kPicks[] = {
    {"PWM 1", {0, 0, false}}, {"PWM 2", {1, 1, false}}, {"PWM 3", {2, 2, false}},
    {"PWM 4", {3, 3, false}}, {"PWM 5", {4, 4, false}}, {"PWM 6", {5, 5, false}},
    {"PWM 1 + PWM 2 (stereo)", {0, 1, false}}, {"PWM 3 + PWM 4 (stereo)", {2, 3, false}},
    {"PWM 5 + PWM 6 (stereo)", {4, 5, false}}, {"Downmix of PWM 1 to PWM 6", {0, 0, true}},
};
// clang-format on
const char* const kSounds[] = {"Pink noise", "Sine sweep, 20 Hz to 20 kHz in 10 s", "Tone", "File, looped"};

// Gives one decimal, so -6 becomes "-6.0 dB". A silent output has a level of minus infinity and
// becomes "-inf".
QString Db(double db) {
    return std::isfinite(db) ? QStringLiteral("%1 dB").arg(db, 0, 'f', 1) : QStringLiteral("-inf");
}

}   // namespace

// Returns a reference to the one shared function, so a caller can put another in its place and
// Browse will use that. An empty result means nothing was chosen.
std::function<QString(QWidget*)>& TListenWindow::OpenNameAsker() {
    // One dialog, kept and reused as the configuration dialogs are: it
    // reopens where the user last browsed.
    static std::function<QString(QWidget*)> asker = [](QWidget* parent) {
        static QPointer<QFileDialog> dialog;
        // The QPointer turns null when the parent deletes the dialog; the next call then makes a
        // new one instead of using a dead pointer.
        if (!dialog) {
            dialog = new QFileDialog(parent, QStringLiteral("Sound to Listen to"));
            dialog->setObjectName(QStringLiteral("ListenFileDialog"));
            dialog->setOption(QFileDialog::DontUseNativeDialog);
            dialog->setFileMode(QFileDialog::ExistingFile);
            dialog->setNameFilters({QStringLiteral("Audio files (*.wav *.flac *.aif *.aiff *.caf *.ogg)"),
                                    QStringLiteral("All files (*)")});
        }
        return dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty()
                   ? dialog->selectedFiles().front()
                   : QString();
    };
    return asker;
}

TListenWindow::TListenWindow(TConfigDataUnit& im, TSimulatedBoard& b, QWidget* parent)
    : QDialog(parent), image(im), board(b), player(std::make_unique<TListenPlayer>()) {
    setObjectName(QStringLiteral("ListenForm"));
    setWindowTitle(QStringLiteral("Listen - simulated QXA2740"));
    auto* box = new QVBoxLayout(this);

    status = new QLabel(this);
    status->setObjectName(QStringLiteral("ListenStatusLabel"));
    status->setWordWrap(true);
    box->addWidget(status);

    auto* form = new QFormLayout;
    soundCombo = new QComboBox(this);
    soundCombo->setObjectName(QStringLiteral("ListenSoundCombo"));
    // The order of kSounds must match TListenSound, because ApplySound casts the combo's index to
    // it: index 2, "Tone", is TListenSound::Tone.
    for (const char* s : kSounds) soundCombo->addItem(QString::fromLatin1(s));
    form->addRow(QStringLiteral("&Sound:"), soundCombo);
    toneSpin = new QSpinBox(this);
    toneSpin->setObjectName(QStringLiteral("ListenToneSpin"));
    toneSpin->setRange(20, 20000);
    toneSpin->setValue(1000);
    toneSpin->setSuffix(QStringLiteral(" Hz"));
    toneSpin->setAccessibleName(QStringLiteral("Tone frequency"));
    form->addRow(QStringLiteral("&Tone:"), toneSpin);
    auto* fileRow = new QHBoxLayout;
    fileEdit = new QLineEdit(this);
    fileEdit->setObjectName(QStringLiteral("ListenFileEdit"));
    fileEdit->setReadOnly(true);
    fileEdit->setPlaceholderText(QStringLiteral("WAV, FLAC, ... at the board's sample rate"));
    fileEdit->setAccessibleName(QStringLiteral("Sound file"));
    browse = new QPushButton(QStringLiteral("&Browse..."), this);
    browse->setObjectName(QStringLiteral("ListenBrowseButton"));
    fileRow->addWidget(fileEdit, 1);
    fileRow->addWidget(browse);
    // A row that is a layout takes its label's buddy by hand.
    auto* fileLabel = new QLabel(QStringLiteral("&File:"), this);
    fileLabel->setBuddy(browse);
    form->addRow(fileLabel, fileRow);
    pickCombo = new QComboBox(this);
    pickCombo->setObjectName(QStringLiteral("ListenPickCombo"));
    for (const TPickRow& row : kPicks) pickCombo->addItem(QString::fromLatin1(row.caption));
    // Row 6 is PWM 1 + PWM 2 in stereo; a row inserted before it would shift this default.
    pickCombo->setCurrentIndex(6);
    form->addRow(QStringLiteral("&Hear:"), pickCombo);
    auto* levelRow = new QHBoxLayout;
    levelSlider = new QSlider(Qt::Horizontal, this);
    levelSlider->setObjectName(QStringLiteral("ListenLevelSlider"));
    levelSlider->setRange(-40, 0);
    levelSlider->setValue(-6);
    levelSlider->setAccessibleName(QStringLiteral("Listening level"));
    levelLabel = new QLabel(Db(-6.0), this);
    levelLabel->setMinimumWidth(60);
    levelRow->addWidget(levelSlider, 1);
    levelRow->addWidget(levelLabel);
    auto* levelCaption = new QLabel(QStringLiteral("&Listening level:"), this);
    levelCaption->setBuddy(levelSlider);
    form->addRow(levelCaption, levelRow);
    box->addLayout(form);

    auto* meterBox = new QGroupBox(QStringLiteral("PWM outputs (peak)"), this);
    auto* grid = new QGridLayout(meterBox);
    for (int p = 0; p < kPwmOutputs; ++p) {
        grid->addWidget(new QLabel(QStringLiteral("PWM %1").arg(p + 1), meterBox), p, 0);
        auto* bar = new QProgressBar(meterBox);
        bar->setObjectName(QStringLiteral("ListenMeterPwm%1").arg(p + 1));
        // The bar counts tenths of a decibel above the floor, so -60..0 dB becomes 0..600.
        bar->setRange(0, int(-kMeterFloorDb * 10));
        bar->setValue(0);
        bar->setTextVisible(false);
        bar->setAccessibleName(QStringLiteral("PWM %1 level").arg(p + 1));
        grid->addWidget(bar, p, 1);
        auto* text = new QLabel(QStringLiteral("-inf"), meterBox);
        text->setObjectName(QStringLiteral("ListenMeterText%1").arg(p + 1));
        text->setMinimumWidth(70);
        text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(text, p, 2);
        meters[std::size_t(p)] = bar;
        meterTexts[std::size_t(p)] = text;
    }
    grid->setColumnStretch(1, 1);
    box->addWidget(meterBox);

    auto* note = new QLabel(
        QStringLiteral("The sound feeds every input slot (a file's channels feed the slots in turn) "
                       "and follows the register image: panels, console, Load and undo are heard "
                       "as they change it."),
        this);
    note->setWordWrap(true);
    box->addWidget(note);
    playButton = new QPushButton(QStringLiteral("&Play"), this);
    playButton->setObjectName(QStringLiteral("ListenPlayButton"));
    playButton->setCheckable(true);
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter could then start or
    // stop the sound.
    playButton->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(playButton);
    box->addLayout(buttons);

    poll = new QTimer(this);
    poll->setInterval(kPollMs);
    connect(poll, &QTimer::timeout, this, [this] { rules::Guarded([this] { Poll(); }); });
    // Uses toggled rather than clicked, so that unchecking from code, as hideEvent does, also runs
    // Play.
    connect(playButton, &QPushButton::toggled, this,
            [this](bool on) { rules::Guarded([&] { Play(on); }, playButton); });
    connect(soundCombo, &QComboBox::currentIndexChanged, this, [this] { rules::Guarded([this] { ApplySound(); }); });
    connect(toneSpin, &QSpinBox::valueChanged, this, [this] { rules::Guarded([this] { ApplySound(); }); });
    connect(pickCombo, &QComboBox::currentIndexChanged, this, [this] { rules::Guarded([this] { ApplyPick(); }); });
    connect(levelSlider, &QSlider::valueChanged, this, [this](int db) {
        levelLabel->setText(Db(db));
        player->SetListeningLevelDb(db);
    });
    connect(browse, &QPushButton::clicked, this, [this] {
        rules::Guarded([this] {
            const QString name = OpenNameAsker()(parentWidget() ? parentWidget() : this);
            if (name.isEmpty()) return;
            std::string why;
            // Loading comes before the name and the list change, so a refused file leaves the
            // present sound and its name in place. encodeName gives the path in the bytes the file
            // system uses.
            if (!player->LoadFile(QFile::encodeName(name).toStdString(), board.InputSampleRate(), why)) {
                Say(QString::fromStdString(why), true);
                return;
            }
            fileEdit->setText(name);
            // A change of index runs ApplySound. If File is already chosen no signal comes, and
            // none is needed: the player picks up the new samples by itself.
            soundCombo->setCurrentIndex(int(TListenSound::File));
            Say(QStringLiteral("Looping %1").arg(name), false);
        });
    });

    std::string why;
    deviceReady = player->Initialise(why);
    if (deviceReady) {
        Say(QStringLiteral("Output: %1").arg(QString::fromStdString(player->DeviceName())), false);
    } else {
        Say(QStringLiteral("No audio output: %1. Listen cannot play; everything else works as before.")
                .arg(QString::fromStdString(why)),
            true);
        playButton->setEnabled(false);
    }
    // The signals were connected after the widgets got their first values, so the player has heard
    // of none of them yet. These three calls hand over level, sound and pick.
    player->SetListeningLevelDb(levelSlider->value());
    ApplySound();
    ApplyPick();
    resize(440, sizeHint().height());
}

TListenWindow::~TListenWindow() { player->Stop(); }

void TListenWindow::Say(const QString& text, bool problem) {
    status->setText(text);
    status->setStyleSheet(problem ? QStringLiteral("color: #FF0000;") : QString());
}

// No selection, index -1, counts as 0, pink noise. The frequency is sent with every sound, though
// NextSlots uses it only for Tone.
void TListenWindow::ApplySound() {
    const auto sound = static_cast<TListenSound>(std::max(0, soundCombo->currentIndex()));
    toneSpin->setEnabled(sound == TListenSound::Tone);
    player->SetSound(sound, toneSpin->value());
}

void TListenWindow::ApplyPick() {
    const int index = std::clamp(pickCombo->currentIndex(), 0, int(std::size(kPicks)) - 1);
    player->SetPick(kPicks[index].pick);
}

// Runs from the button's toggled signal and, with true, from Poll to reopen a playing stream,
// whose old stream Start stops first. Turning off also clears the meters, which would otherwise
// keep their last levels.
void TListenWindow::Play(bool on) {
    if (!on) {
        player->Stop();
        poll->stop();
        playButton->setText(QStringLiteral("&Play"));
        for (std::size_t p = 0; p < kPwmOutputs; ++p) {
            meters[p]->setValue(0);
            meterTexts[p]->setText(QStringLiteral("-inf"));
        }
        if (deviceReady) Say(QStringLiteral("Output: %1").arg(QString::fromStdString(player->DeviceName())), false);
        return;
    }
    // The player gets the current image before Start, so the first block already follows it; sent
    // is what Poll compares with later.
    sent = AudioSettingsOf(image);
    player->SetSettings(sent);
    std::string why;
    if (!player->Start(board.InputSampleRate(), why)) {
        Say(QString::fromStdString(why), true);
        // Without the blocker, unchecking would run Play(false), whose "Output: ..." line would
        // replace the reason just shown.
        const QSignalBlocker blocker(playButton);
        playButton->setChecked(false);
        return;
    }
    playButton->setText(QStringLiteral("&Stop"));
    Say(QStringLiteral("Playing at %1 Hz on %2, %3 ms output latency")
            .arg(board.InputSampleRate())
            .arg(QString::fromStdString(player->DeviceName()))
            .arg(player->OutputLatency() * 1000.0, 0, 'f', 0),
        false);
    poll->start();
}

// Reads the image afresh and compares it as a whole, so a change is found whoever made it, and
// equal settings are not sent again.
void TListenWindow::Poll() {
    const TAudioSettings now = AudioSettingsOf(image);
    if (!(now == sent)) {
        sent = now;
        player->SetSettings(sent);
    }
    // A stream keeps the rate it was opened with, so a new board rate needs a restart, in which
    // Start also rebuilds the chip.
    if (player->IsPlaying() && board.InputSampleRate() != static_cast<int>(player->SampleRate())) Play(true);
    // Counts ticks until they add up to kMeterMs, so one timer serves both the image and the
    // meters.
    if (++ticks * kPollMs >= kMeterMs) {
        ticks = 0;
        UpdateMeters();
    }
}

// TakePeaks clears what it reads, so each drawing shows the highest level since the one before. A
// peak of 0.25 is -12.04 dB, which sets the bar to 480 of 600 and the text to "-12.0 dB".
void TListenWindow::UpdateMeters() {
    const auto peaks = player->TakePeaks();
    for (std::size_t p = 0; p < kPwmOutputs; ++p) {
        const double db = peaks[p] > 0.0f ? 20.0 * std::log10(double(peaks[p]))
                                          : -std::numeric_limits<double>::infinity();
        // Only the bar is held to the range: a peak of 0.0005 leaves it empty while the text says
        // "-66.0 dB".
        const double shown = std::isfinite(db) ? std::clamp(db, kMeterFloorDb, 0.0) : kMeterFloorDb;
        meters[p]->setValue(int(std::lround((shown - kMeterFloorDb) * 10.0)));
        meterTexts[p]->setText(Db(db));
    }
}

// Unchecking the button runs Play(false) through its toggled signal, so the timer, the meters and
// the button text are reset along with the stream.
void TListenWindow::hideEvent(QHideEvent* event) {
    // Closing the window stops the sound.
    if (playButton->isChecked()) playButton->setChecked(false);
    QDialog::hideEvent(event);
}
