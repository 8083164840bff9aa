// The "Fit to Measurement" part of the "BiQuad Designer": opens a measured
// response (and a target), fits the channel-6 biquads to it on a worker
// thread, shows the result on the designer's chart and in a report, and puts
// the fitted biquads into the grid, onto the chip or into an EQ file through
// the designer's own paths.
#pragma once
#include <QGroupBox>
#include <QString>
#include <atomic>
#include <functional>
#include <optional>

#include "dsp/BiquadFit.h"

class QCheckBox;
class QComboBox;
class QCPItemRect;
class QCPGraph;
class QDoubleSpinBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QThread;
class IPanelHost;
class TBiquadDesignerForm;
class TResponseChart;

class TBiquadFitPart : public QGroupBox {
    Q_OBJECT
public:
    // Draws on `chart` (the designer's) and places through `designer`.
    TBiquadFitPart(IPanelHost& host, TBiquadDesignerForm& designer, TResponseChart& chart, QWidget* parent);
    // Cancels a running fit and waits for its thread.
    ~TBiquadFitPart() override;

    // What the controls ask for (the measurement and target as opened; the
    // kept biquad from the register image); the fit last finished.
    TFitRequest Request() const;
    const std::optional<TFitResult>& Result() const { return result; }
    bool Running() const { return worker != nullptr; }

    // Handlers.
    // Asks for a measurement file and reads it; a refused file leaves the
    // last one in place and says why.
    void FitOpenMeasurementClick();
    // The same for a target; the target then counts until "Flat" is chosen.
    void FitOpenTargetClick();
    // Starts a fit on a worker thread; the window stays live, the progress
    // bar moves and "Cancel" stops it.
    void FitClick();
    void FitCancelClick();
    // The fitted biquads (not the kept one) go into the grid, onto the chip
    // (one write per fitted register) or into an EQ file, as a design does.
    void FitToGridClick();
    void FitToGridApplyClick();
    void FitSaveClick();

    // Where "Open Measurement..." and "Open Target..." ask for a file; tests
    // replace it. Gets the dialog's title, returns the path or empty.
    static std::function<QString(QWidget* parent, const QString& title)>& OpenNameAsker();

private:
    void BuildControls();
    // Reads a response file for "Open Measurement..." or "Open Target...".
    std::optional<TMeasurement> OpenResponse(const QString& title, QLabel* label, std::string* note = nullptr);
    void FitFinished(TFitResult fitted);
    void ShowProgress(double fraction);
    void ShowResult();
    void ClearCurves();
    void UpdateButtons();
    // The fitted biquads as the designer places them.
    std::array<std::optional<TEqFileBiquad>, 2> Placement() const;

    IPanelHost& host;
    TBiquadDesignerForm& designer;
    TResponseChart& chart;
    std::optional<TMeasurement> measurement, target;
    QString measurementName;
    std::optional<TFitResult> result;
    TFitRequest fittedRequest;   // what result was fitted to
    QThread* worker = nullptr;
    std::atomic<bool> cancel{false};

    QPushButton* openMeasurement = nullptr;
    QLabel* measurementLabel = nullptr;
    QRadioButton* targetFlat = nullptr;
    QRadioButton* targetFile = nullptr;
    QPushButton* openTarget = nullptr;
    QLabel* targetLabel = nullptr;
    QDoubleSpinBox* lowBox = nullptr;
    QDoubleSpinBox* highBox = nullptr;
    QDoubleSpinBox* boostBox = nullptr;
    QDoubleSpinBox* filterBoostBox = nullptr;
    QDoubleSpinBox* levelBox = nullptr;
    QCheckBox* levelAuto = nullptr;
    QDoubleSpinBox* noBoostBox = nullptr;
    QCheckBox* noBoostAuto = nullptr;
    QComboBox* smoothCombo = nullptr;
    QComboBox* biquadsCombo = nullptr;
    QPushButton* fitButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QProgressBar* progress = nullptr;
    QLabel* reportLabel = nullptr;
    QPushButton* toGrid = nullptr;
    QPushButton* toGridApply = nullptr;
    QPushButton* save = nullptr;
    QCPGraph* measuredCurve = nullptr;
    QCPGraph* targetCurve = nullptr;
    QCPGraph* predictedCurve = nullptr;
    std::array<QCPGraph*, 2> biquadCurves{};
    QCPItemRect* bandMark = nullptr;
    // What the reader said about the measurement (a skipped 0 Hz row).
    std::string measurementNote;
};
