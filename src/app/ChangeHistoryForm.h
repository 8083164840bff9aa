// The "Change History" window: the undo steps in order, the clean point
// marked, a click on a step going back or forward to it, and the registers
// the steps changed saved as a configuration file (a patch File > Load
// replays).
#pragma once
#include <QDialog>

class QFileDialog;
class QLabel;
class QPushButton;
class QListView;
class TChangeHistory;
class TConfigDataUnit;

class TChangeHistoryForm : public QDialog {
    Q_OBJECT
public:
    TChangeHistoryForm(TChangeHistory& history, TConfigDataUnit& image, QWidget* parent);

    // The registers the steps changed, first changed first, with the
    // image's bytes. The status line says what was written or why not.
    void SaveChanges(const QString& fileName);
    QLabel* StatusLabel() const { return ChangeHistoryStatusLabel; }

private:
    void SaveButtonClick();

    TChangeHistory& history;
    TConfigDataUnit& image;
    QListView* ChangeHistoryView;
    QPushButton* ChangeHistorySaveButton;
    QLabel* ChangeHistoryStatusLabel;
    QFileDialog* SaveDialog = nullptr;   // made on first use, kept
};
