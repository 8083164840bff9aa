// The configuration compare window: three lists of configuration files, A,
// B and C, each sent to the chip with one click, and a button that starts
// the file-comparison program. Created hidden at start-up; closing only
// hides it, so the lists last for the whole run.
#pragma once
#include <QDialog>
#include <QString>
#include <array>
#include <functional>

#include "core/forms/DeferredControls.h"

class IConfigCompareHost;
class QComboBox;
class QFileDialog;
class QGroupBox;
class QLabel;
class QPushButton;
class TUrlLabel;

class TConfigCompareForm : public QDialog {
    Q_OBJECT
public:
    explicit TConfigCompareForm(IConfigCompareHost& host, QWidget* parent = nullptr);
    ~TConfigCompareForm() override;
    // Its controls are made when it first shows.
    void setVisible(bool visible) override;

    static constexpr int kGroupCount = 3;   // A, B, C

    // Asks for a configuration file; an empty name when cancelled.
    QString BrowseConfigFile();

    // Handlers of the three identical groups, by group (0 = A).
    // Browse appends the chosen name, an empty one too, and moves the
    // selection one entry on (from none, to the first).
    void BrowsesuiButtonClick(int group);
    // Sends the file named in the combo box (chosen or typed), then refreshes
    // the main window; an empty or unreadable name sends nothing.
    void SendsuiButtonClick(int group);
    // Removes every entry and the typed text.
    void ClearsuiButtonClick(int group);
    // "File Diff": runs the comparison program from the application
    // directory; failure shows on the main window's comment line.
    void EditsuiButtonClick();
    void CloseButtonClick();

private:
    struct Group {
        QGroupBox* box = nullptr;
        QPushButton* browse = nullptr;
        QComboBox* combo = nullptr;
        QPushButton* send = nullptr;
        QPushButton* clear = nullptr;
    };
    void MakeControls();
    void BuildGroup(int group, QChar letter);
    // Connects a button's click to its handler, inside rules::Guarded.
    void Handle(QPushButton* button, std::function<void()> handler);

    IConfigCompareHost& host;
    TDeferredControls controls;
    std::array<Group, kGroupCount> groups;
    QPushButton* EditsuiButton = nullptr;
    QPushButton* CloseButton = nullptr;
    QLabel* Label2 = nullptr;
    TUrlLabel* suiURLLabel1 = nullptr;
    QFileDialog* OpenDialog1 = nullptr;
};
