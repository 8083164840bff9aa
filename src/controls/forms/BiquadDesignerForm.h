// The "BiQuad Designer" window: designs a channel-6 biquad from its type,
// frequency, Q or slope and gain, shows the exact and the quantised response
// and what quantisation does, and puts the result into the coefficient grid,
// onto the chip or into an EQ file.
#pragma once
#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "dsp/BiquadDesign.h"
#include "dsp/FilterFile.h"

class IPanelHost;
class QCheckBox;
class QComboBox;
class QCPGraph;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSlider;
class QThread;
class TBiquadFitPart;
class TBiquadPanel;
class TResponseChart;

class TBiquadDesignerForm : public QWidget {
    Q_OBJECT
public:
    // A window of its own over `parent`; the panel gives the grid, the
    // selection and the EQ file list.
    TBiquadDesignerForm(IPanelHost& host, TBiquadPanel& panel, QWidget* parent);
    // Waits for a filter file's refit that is still running.
    ~TBiquadDesignerForm() override;

    // Shows the window, not modal. Coming from hidden it takes the sample
    // rate the display strip shows; an open window keeps its values.
    void Open();
    // Until the user picks a rate, the design follows the rate the display
    // strip shows (a known one: "?" changes nothing). The report says when
    // the design's rate is not the one the chip last reported. True when it
    // redesigned.
    bool FollowChipRate();

    // What the controls ask for, and the design made of it by the last update.
    TDesignRequest Request() const;
    const TDesignResult& Result() const { return result; }
    const TQuantisationReport& Report() const { return report; }

    // Handlers.
    // Any value changed: design, both responses, report and chart at once.
    void DesignChanged();
    // The selected biquad's cells get the designed bytes; nothing is sent.
    // An LR4 design also stores its second section in the other biquad's
    // register of the image (as an EQ file's Q line would).
    void DesignToGridClick();
    // As "To Grid", then one write of the selected biquad's register (and
    // one of the other's for an LR4 design).
    void DesignToGridApplyClick();
    // Asks for a name (in the application directory by default) and writes
    // an EQ file with both biquads through the safe writer; the panel's EQ
    // file list is refilled and shows the file.
    void DesignSaveClick();

    // Biquads to place: the bytes and the file description of each biquad
    // to change (an empty one stays as it is); the design's or a fit's.
    using TPlacement = std::array<std::optional<TEqFileBiquad>, 2>;
    // "To Grid", "To Grid and Apply" and "Save EQ File..." for any placement:
    // the selected biquad through its grid cells, the other straight into
    // the register image; applying writes each placed register once. `what`
    // names the placement in the comment line ("Design", "Fit").
    void PlaceToGrid(const TPlacement& placement, const QString& what);
    void PlaceToGridApply(const TPlacement& placement, const QString& what);
    void SavePlacement(const TPlacement& placement, const QString& defaultFileName);
    // "Open Filter File...": reads another EQ program's filter file and
    // designs it at the window's rate (more filters than two refit, on a
    // thread of its own so the window stays live); the
    // chart and the report show it, and "To Grid", "To Grid and Apply" and
    // "Save EQ File..." then place its two biquads until a value of the
    // design changes. A file that cannot be imported leaves everything as
    // it was and says why.
    void DesignOpenFilterFileClick();
    // "Save Filter File...": both biquads of the register image in the
    // format the dialog's filter names, as parameters where this window
    // placed a design that makes their words.
    void DesignSaveFilterFileClick();
    bool HoldsImport() const { return imported.has_value(); }
    bool Importing() const { return importWorker != nullptr; }

    // Where the filter file dialogs ask; tests replace them. Open gets the
    // directory to start in (the application directory, never the dialog's
    // memory of the last one) and returns the path (empty: cancelled); save
    // gets the suggested path and returns the chosen one and its format.
    static std::function<QString(QWidget* parent, const QString& directory)>& OpenFilterNameAsker();
    static std::function<std::pair<QString, TFilterFormat>(QWidget* parent, const QString& suggested)>&
    SaveFilterNameAsker();

    // A report line when the window's Fs is not the rate the chip last
    // reported (or that rate is unknown); empty when they agree.
    QString RateNote();

    // Where "Save EQ File..." asks for the file name; tests replace it. Gets
    // the suggested path, returns the chosen one or empty for cancel.
    static std::function<QString(QWidget* parent, const QString& suggested)>& SaveNameAsker();

private:
    void BuildControls();
    void BuildChart();
    void TypeChanged();
    void FrequencySliderMoved(int position);
    void FrequencyBoxChanged();
    void RateChanged();
    // Slider positions stand for frequencies spaced evenly on a log scale
    // from kSliderLowHz to just below half the sample rate.
    double SliderFrequency(int position) const;
    int SliderPosition(double hz) const;
    double SampleRate() const;
    int SelectedBiquad() const;
    void ShowResult();
    // The report's line on the rate: empty while it is the chip's.
    void ShowTarget();
    // The design as a placement: the selected biquad (and the other one for
    // an LR4 design); nothing and a comment when there is nothing designed.
    std::optional<TPlacement> DesignPlacement();
    void Place(const TPlacement& placement);
    // What an EQ file says about biquad `index` (0 or 1) besides the one
    // designed now.
    TEqFileBiquad FileBiquad(int index) const;

    IPanelHost& host;
    TBiquadPanel& panel;
    TDesignResult result;
    TQuantisationReport report;
    // What this window last placed in each biquad, to describe it in a file.
    std::array<std::optional<TEqFileBiquad>, 2> placed;
    std::vector<double> frequencies;   // the curves' log-spaced grid for the current rate
    bool syncingFrequency = false;
    bool rateChosen = false;   // the user picked the rate in the combo
    QString shownRateNote;

    QComboBox* typeCombo = nullptr;
    QSlider* frequencySlider = nullptr;
    QDoubleSpinBox* frequencyBox = nullptr;
    QDoubleSpinBox* qBox = nullptr;
    QDoubleSpinBox* slopeBox = nullptr;
    QDoubleSpinBox* gainBox = nullptr;
    QComboBox* rateCombo = nullptr;
    QLabel* targetLabel = nullptr;
    QCheckBox* showOther = nullptr;
    QCheckBox* showSeries = nullptr;
    TResponseChart* chart = nullptr;
    QCPGraph* exactCurve = nullptr;
    QCPGraph* otherCurve = nullptr;
    QCPGraph* seriesCurve = nullptr;
    std::array<QLabel*, 5> exactLabels{};
    std::array<QLabel*, 5> wordLabels{};
    QLabel* reportLabel = nullptr;
    QPushButton* toGrid = nullptr;
    QPushButton* toGridApply = nullptr;
    QPushButton* save = nullptr;
    QPushButton* openFilterFile = nullptr;
    QPushButton* saveFilterFile = nullptr;
    TBiquadFitPart* fitPart = nullptr;
    // The two biquads of the filter file last opened, while they hold.
    std::optional<TPlacement> imported;
    QThread* importWorker = nullptr;
    void ShowImport(const TFilterImport& import, const QString& name, double fs);
};
