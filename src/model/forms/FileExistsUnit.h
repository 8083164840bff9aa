// The overwrite confirmation window: asks whether an existing file may be
// replaced before a configuration file is saved over it.
#pragma once
#include <QDialog>
#include <string>

#include "model/FileExists.h"

class QLabel;
class QPushButton;
class TSafeFileWriter;

class TFileExistsForm : public QDialog, public IFileExistsPrompt {
    Q_OBJECT
public:
    explicit TFileExistsForm(QWidget* parent = nullptr);
    ~TFileExistsForm() override;

    // Beeps, shows "<fileName> Already Exists," and waits for the answer.
    // Closing the window other than by a button leaves the answer at yes.
    bool AskReplace(const std::string& fileName) override;
    bool Answer() const { return answer; }

    // Opening a file for a writer through this window.
    bool OpenForWriteConfirmed(const std::string& fileName, TSafeFileWriter& out);
    bool OpenForWrite(const std::string& fileName, TSafeFileWriter& out);

    void YesButtonClick();
    void NoButtonClick();

    QLabel* FileNameLabel = nullptr;
    QPushButton* YesButton = nullptr;
    QPushButton* NoButton = nullptr;

private:
    bool answer = true;
};
