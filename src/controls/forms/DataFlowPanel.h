// The data-flow panel: the picture of the signal path with its diagram buttons, which lead to
// the other panels, and the routing bits of register 0x21 and bit 4 of register 0x03. Its D9,D8
// buttons live on the channel-6 panel, in a container this class places there.
#pragma once
#include <QObject>
#include <QRect>
#include <array>
#include <functional>

#include "controls/MixersUnit.h"

class IPanelHost;
class QAbstractButton;
class QRadioButton;
class QWidget;

// Where a diagram button leads; the window that owns the panels resolves it.
enum class TDiagramTarget { Format, Multiplexers, Volume, Channel6 };

class TDataFlowPanel : public QObject {
    Q_OBJECT
public:
    // Builds PanelBassManagement in the work area and the container InputMux0x21_D8D9 on
    // `channel6Panel` at kD8D9Geometry (its coordinates).
    TDataFlowPanel(IPanelHost& host, QWidget* workArea, QRect panelGeometry, QWidget* channel6Panel,
                   std::function<void(TDiagramTarget)> navigate);

    static inline const QRect kD8D9Geometry{16, 32, 232, 60};

    QWidget* Panel() const { return panel; }

    // Display refresh: the fourteen register 0x21 controls in ReadMux21Bits order, then the two
    // buttons of 0x03. Runs no handler.
    void RefreshRoutingBits();

    // Handler families. Any 0x21 control stores the states of all eleven that the store takes
    // (so a D9,D8 click also writes D0..D4 and d10..d12 as the data-flow panel shows them).
    void InputMuxButton0x21Click();
    void SysControl1MuxButton0x03Click();
    void DiagramButtonClick(TDiagramTarget target);

private:
    void BuildRoutingControls(QWidget* channel6Panel);

    IPanelHost& host;
    QWidget* panel = nullptr;
    std::function<void(TDiagramTarget)> navigate;
    // Indexed by TMixers::Mux21Control.
    std::array<QAbstractButton*, TMixers::kMux21Controls> mux21{};
    QRadioButton* downMix = nullptr;   // SysControl1MuxButton0x03_D4_0
    QRadioButton* sdin4 = nullptr;     // SysControl1MuxButton0x03_D4_1
};
