// The multiplexer panel: six input channel panels of seven source buttons (register 0x20) and
// six PWM output panels of six channel buttons (register 0x25).
#pragma once
#include <QObject>
#include <QRect>
#include <array>

#include "controls/MixersUnit.h"

class IPanelHost;
class QRadioButton;
class QWidget;

class TMixerPanel : public QObject {
    Q_OBJECT
public:
    // Builds PanelMixer in the work area.
    TMixerPanel(IPanelHost& host, QWidget* workArea, QRect panelGeometry);

    QWidget* Panel() const { return panel; }

    // Display refresh: for each n = 1..6, the input buttons of channel n, then the buttons of
    // output PWM n. Runs no handler; the register keeps a field without a button of its own.
    void RefreshMultiplexers();

    // Handler families: a click stores the button's value in its field and sends the register,
    // also when the button was already checked.
    void InputMuxButton0x20Click(int channel, int source);
    void OutputMuxButton0x25Click(int output, int channel);

private:
    IPanelHost& host;
    QWidget* panel = nullptr;
    std::array<std::array<QRadioButton*, TMixers::kInputSources>, 6> inputButtons{};
    std::array<std::array<QRadioButton*, TMixers::kOutputChoices>, 6> outputButtons{};
};
