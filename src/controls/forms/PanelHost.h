// What a function panel needs from the window that places it: the register
// image, the display refresh and the comment line, the common display and
// the bus state.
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
    // The values every panel shares (sample rate, channel strips).
    virtual void RefreshCommonDisplay() = 0;
    // Whether the link's bus is usable: reads are made only while it is.
    virtual bool IsBusOk() const = 0;
};
