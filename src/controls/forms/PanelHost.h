// What a function panel needs from the window that places it: the register
// image, the display refresh and the comment line.
#pragma once
#include <QString>

class TConfigDataUnit;

class IPanelHost {
public:
    virtual ~IPanelHost() = default;
    virtual TConfigDataUnit& Image() = 0;
    // The whole display refresh; some handlers end with it.
    virtual void RefreshDisplay() = 0;
    virtual void SetComment(const QString& text) = 0;
};
