// The channel-6 processing panel: the biquad coefficient grid with its
// selection and buttons, the EQ file list with LOAD, and the gain
// compensation area, and the magnitude-response graph of the biquads.
#pragma once
#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <span>
#include <string>

#include "controls/EQUnit.h"
#include "dsp/BiquadResponse.h"

class IPanelHost;
class QButtonGroup;
class QComboBox;
class QEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;
class TBiquadDesignerForm;
class TResponseChart;

class TBiquadPanel : public QObject {
    Q_OBJECT
public:
    // Builds PanelBiquad in the work area; `showVolume` is what the panel's
    // "VOL" diagram button does.
    TBiquadPanel(IPanelHost& host, QWidget* workArea, QRect panelGeometry, std::function<void()> showVolume);

    QWidget* Panel() const { return panel; }
    // The empty place of the magnitude-response graph and its buttons.
    QWidget* GraphArea() const { return graphArea; }
    // The grid's cells in register byte order (b0 bits 31:24 first).
    const std::array<QLineEdit*, TEQ::kBiquadBytes>& Cells() const { return cells; }
    // "BiQuad Select": ids 0 (BQ1, 0x23) and 1 (BQ2, 0x24). Selecting the
    // other item, by the user or the program, reloads the grid.
    QButtonGroup* BiquadSelect() const { return biquadSelect; }
    int SelectedBiquad() const;

    // Display refresh: the gain area from 0x26 and the gain edit; on the
    // first refresh of the run it fills the EQ file list too.
    void RefreshGainArea();
    // Rescans the application directory and refills the EQ file combo box;
    // when no file is found a box says so and the old items stay.
    void FillEqFileList();

    // Where the panel's information boxes go; tests replace it. Defaults to
    // a message box with an OK button.
    static std::function<void(const QString& text)>& MessageReporter();

    // Grid operations on a biquad register.
    void ShowBiquad(std::int32_t subAddress);
    void ApplyBiquad(std::int32_t subAddress);
    // Gain area operations.
    void ComputeInverseGain();
    void ComputeGainScale();
    void WriteGainWord(std::int32_t subAddress);

    // After the image changed under the grid (RESET, REINIT, undo, a
    // design or fit sent): the grid shows the image's bytes of the selected
    // biquad, and a graph already drawn is drawn again from the image, with
    // no transfer.
    void FollowImage();

    // Handlers.
    void EQEQRadioGroupClick();
    // Graph the biquad in the grid, or both in series (nothing is sent).
    void EQBQGraphsuiButtonClick();
    void EQGraphsuiButtonClick();
    // "Design...": opens the designer window (made on first use).
    void EQDesignsuiButtonClick();
    void EQBQApplysuiButtonClick();
    void EQBQCancelsuiButtonClick();
    void suiButton3Click();
    void EQFileLoadsuiButtonClick();
    void HiddenButtonClick();
    void EnableGainButtonClick();
    void DisableGainButtonClick();

private:
    void BuildBanner(std::function<void()> showVolume);
    void BuildGrid();
    void BuildGridButtons();
    void BuildEqFiles();
    void BuildGainArea();
    void BuildGraph();
    // The response chart, made on first use.
    TResponseChart& Chart();
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The sample rate read once (shown on the display strip) and the chart's
    // axis set to half of it; the number of 1 Hz grid points.
    int PrepareGraph(double& fs);
    // The grid's biquad as the graph reads it, through the 5.23 texts.
    TBiquad ReadGridBiquad();
    void PlotLevels(std::span<const TBiquad> biquads, int n, double fs);
    TEQ::BiquadTexts GridTexts() const;
    TEQ::WordTexts WordTextsOf(const std::array<QLabel*, 4>& labels) const;
    static void ShowWord(const TEQ::GainWord& word, QLabel* value, const std::array<QLabel*, 4>& bytes);

    IPanelHost& host;
    QWidget* panel = nullptr;
    QWidget* graphArea = nullptr;
    TResponseChart* chart = nullptr;   // see Chart()
    std::array<QLineEdit*, TEQ::kBiquadBytes> cells{};
    QGroupBox* EQEQRadioGroup = nullptr;
    QButtonGroup* biquadSelect = nullptr;
    QComboBox* EQFileLoadComboBox = nullptr;
    QLineEdit* BQ1gainEdit = nullptr;
    QPushButton* HiddenButton = nullptr;
    QLabel* BQ1InvGainValue = nullptr;
    QLabel* BQ1ScaleValue = nullptr;
    std::array<QLabel*, 4> inverseBytes{};   // BQ1byte1Value .. BQ1byte4Value
    std::array<QLabel*, 4> scaleBytes{};     // BQ1Scalebyte1Value .. BQ1Scalebyte4Value
    QRadioButton* EnableGainButton = nullptr;
    QRadioButton* DisableGainButton = nullptr;
    TBiquadDesignerForm* designer = nullptr;
    bool eqFilesListed = false;   // the first refresh of the run lists them
    enum class TGraphShown { None, Selected, Both };
    TGraphShown graphShown = TGraphShown::None;   // what the chart last drew
};
