// The format panel: the serial format radio group, the format, sample-rate
// and master-clock values of the main window's display strip, the periodic
// sample-rate poll with its on/off switch, and the "Toggle Fs" test button.
#pragma once
#include <QObject>
#include <QRect>

#include "controls/DataClocksUnit.h"

class IPanelHost;
class QButtonGroup;
class QGroupBox;
class QLabel;
class QPushButton;
class QTimer;
class QWidget;

class TFormatPanel : public QObject {
    Q_OBJECT
public:
    // The display strip's controls this panel writes or handles; the main
    // window places them.
    struct TDisplayStrip {
        QLabel* formatType = nullptr;         // LabelFormatType
        QLabel* formatBits = nullptr;         // LabelFormatBits
        QLabel* fsUnits = nullptr;            // LabelFsUnits
        QLabel* mclkUnits = nullptr;          // LabelMclkUnits
        QLabel* autoDetectStatus = nullptr;   // AutoDetectStatusLabel
        QPushButton* toggleFs = nullptr;      // ToggleFsHiddenButton
    };

    // Builds PanelClockControl in the work area and FsPollTimer (stopped,
    // first interval 1000 ms); connects the display strip's toggle button.
    TFormatPanel(IPanelHost& host, QWidget* workArea, QRect panelGeometry, const TDisplayStrip& strip);

    QWidget* Panel() const { return panel; }
    QTimer* PollTimer() const { return FsPollTimer; }
    bool IsAutomaticFsDetection() const { return automaticFsDetection; }

    // Start-up texts of the format labels: those of the design selection.
    void ShowInitialFormat();
    // Display refresh, in this order: the sample rate (reads 0x00 from the
    // chip while the bus is ok), the master clock from the image, then the
    // selection from 0x04; a changed selection runs its handler, which sends
    // 0x04.
    void RefreshSampleRate();
    void RefreshMclkRatio();
    void RefreshSerialFormat();

    // The sample rate as the chip reports it now ("48k", "USB Error").
    QString SampleRateText();

    // Stops the poll; resuming runs it again only while detection is on.
    void PauseFsPolling();
    void ResumeFsPolling();

    // Handlers.
    void SerialFormatRadioGroupClick(int index);
    // One poll: three reads of 0x00 (here, in the common display and in the
    // refresh) and nothing else from the chip.
    void FsPollTimerTimer();
    void AutomaticFsDetectionClick();
    void ToggleFsHiddenButtonClick();

private:
    void SetPollRunning(bool running);

    IPanelHost& host;
    TDisplayStrip strip;
    QWidget* panel = nullptr;
    QGroupBox* SerialFormatRadioGroup = nullptr;
    QButtonGroup* serialFormatButtons = nullptr;
    QTimer* FsPollTimer = nullptr;
    bool automaticFsDetection = false;
    TDataClocks::TFsToggle fsToggle;
};
