// The volume panel: master and six channel strips (track bar, dB label,
// up-down, zero button, mute box over its mute button), plus the master
// volume display of the main window's bottom strip.
#pragma once
#include <QObject>
#include <array>

class IPanelHost;
class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class QSlider;
class QWidget;
class TUpDown;

class TVolumePanel : public QObject {
    Q_OBJECT
public:
    // Builds PanelVolume in the work area and the master display's value
    // label and up-down in `display`.
    TVolumePanel(IPanelHost& host, QWidget* workArea, QRect panelGeometry, QWidget* display);

    QWidget* Panel() const { return panel; }
    QFrame* ChannelStrip(int channel) const { return strips[channel].frame; }

    // Display refresh: track bars from the volume registers (a bar that moves
    // runs its change handler), then the mute boxes from 0x06 (no handler).
    void RefreshTrackBars();
    void RefreshMuteChecks();
    // Start-up text of the master display.
    void ShowInitialVolume();

    // Handler families; strip 0 is the master, 1..6 the channels.
    void VolumeTrackBarChange(int strip, int position);
    void VolumeZeroClick(int strip);
    void VolumeUpDownClick(int strip);
    void MainMasterUpDownClick();
    void MuteCheckBoxClick(int strip);
    void MuteButtonClick(int strip);

private:
    struct Strip {
        QFrame* frame = nullptr;
        QLabel* dBLabel = nullptr;
        QSlider* trackBar = nullptr;
        QPushButton* zeroButton = nullptr;
        TUpDown* upDown = nullptr;
        QCheckBox* muteBox = nullptr;
        QPushButton* muteButton = nullptr;
    };
    void BuildStrip(int strip);
    void ShowVolume(int code, QLabel* label);
    void ShowStripLevel(int strip, int code);
    void ApplyChannelMute(int channel);

    IPanelHost& host;
    QWidget* panel = nullptr;
    std::array<Strip, 7> strips;
    QLabel* LabelVolumeUnits = nullptr;
    TUpDown* MainMasterUpDown = nullptr;
    // Set while the refresh moves a bar whose register holds the mute code:
    // the bar shows "MUTE" and the register keeps its 255.
    bool showingStoredMute = false;
};
