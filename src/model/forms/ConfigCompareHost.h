// What the compare window needs from the main window: the register image,
// the display refresh, the comment line and the companion-program launcher.
#pragma once
#include <QString>

class TConfigDataUnit;

class IConfigCompareHost {
public:
    virtual ~IConfigCompareHost() = default;
    virtual TConfigDataUnit& RegisterImage() = 0;
    // Sets every control of the main window from the register image.
    virtual void RefreshDisplay() = 0;
    virtual void SetComment(const QString& text) = 0;
    // The directory the companion files live in.
    virtual QString GetAppDirectory() const = 0;
    // Starts a program or opens a document and waits for it; 1 on success,
    // -1 when it could not be started or ended with a non-zero status.
    virtual int LaunchAndWait(const QString& path) = 0;
    // Why the last LaunchAndWait failed, in the user's words; empty when unknown.
    virtual QString LastLaunchProblem() const { return {}; }
};
