// What a function panel needs from the window that places it: the register
// image, the display refresh, the comment line, the common display, the
// bus state, the controllers that keep state and the application directory.
#pragma once
#include <QString>

class IFileExistsPrompt;
class TConfigDataUnit;
class TEQ;

class IPanelHost {
public:
    virtual ~IPanelHost() = default;
    virtual TConfigDataUnit& Image() = 0;
    // The whole display refresh; some handlers end with it.
    virtual void RefreshDisplay() = 0;
    virtual void SetComment(const QString& text) = 0;
    // A line about the state as it is now ("Fitted: ...", "Sent: ..."): the
    // window takes it away once that state is gone (an error, RESET, undo).
    virtual void SetPassingComment(const QString& text) { SetComment(text); }
    // The values every panel shares (sample rate, channel strips).
    virtual void RefreshCommonDisplay() = 0;
    // Whether the link's bus is usable: reads are made only while it is.
    virtual bool IsBusOk() const = 0;
    // Created after the panels: ask for it when it is needed.
    virtual TEQ& Eq() const = 0;
    // Where the data files are; not necessarily the current directory.
    virtual QString GetAppDirectory() const = 0;
    // Asks before a save replaces a file; null: replace without asking.
    virtual IFileExistsPrompt* FilePrompt() const { return nullptr; }
};
