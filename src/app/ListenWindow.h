// Simulation > Listen...: the simulated chip heard live. A sound (pink
// noise, a sweep, a tone, a looped file) through the audio path the register
// image sets, to the computer's audio output, with a level meter per PWM
// output. It follows the image whatever changes it, polling it every 10 ms.
#pragma once
#include <QDialog>
#include <array>
#include <functional>
#include <memory>

#include "app/ListenPlayer.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QSpinBox;
class QTimer;
class TConfigDataUnit;
class TSimulatedBoard;

class TListenWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr int kPollMs = 10;
    static constexpr int kMeterMs = 50;

    TListenWindow(TConfigDataUnit& image, TSimulatedBoard& board, QWidget* parent);
    ~TListenWindow() override;

    // How the Browse button asks for a file (a test answers it).
    static std::function<QString(QWidget* parent)>& OpenNameAsker();

    // The settings last handed to the player, and the player itself.
    const TAudioSettings& SentSettings() const { return sent; }
    TListenPlayer& Player() { return *player; }
    // What the image makes now is handed to the player if it changed; the
    // board's rate restarts the output when it moved.
    void Poll();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void Play(bool on);
    void ApplySound();
    void ApplyPick();
    void UpdateMeters();
    void Say(const QString& text, bool problem);

    TConfigDataUnit& image;
    TSimulatedBoard& board;
    std::unique_ptr<TListenPlayer> player;
    TAudioSettings sent;
    bool deviceReady = false;
    QLabel* status = nullptr;
    QComboBox* soundCombo = nullptr;
    QSpinBox* toneSpin = nullptr;
    QLineEdit* fileEdit = nullptr;
    QPushButton* browse = nullptr;
    QComboBox* pickCombo = nullptr;
    QSlider* levelSlider = nullptr;
    QLabel* levelLabel = nullptr;
    QPushButton* playButton = nullptr;
    std::array<QProgressBar*, kPwmOutputs> meters{};
    std::array<QLabel*, kPwmOutputs> meterTexts{};
    QTimer* poll = nullptr;
    int ticks = 0;
};
