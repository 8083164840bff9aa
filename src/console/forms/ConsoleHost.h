// What the register console needs from the program around it: the register
// image, the adapter link, the pause and resume of the Fs poll, and the main
// window's comment line.
#pragma once

class QString;

class IRegisterBus;
class TConfigDataUnit;

class IConsoleHost {
public:
    virtual ~IConsoleHost() = default;
    virtual TConfigDataUnit& ConsoleImage() = 0;
    virtual IRegisterBus& ConsoleBus() = 0;
    // Around each console command: no poll transfer falls inside it, and the
    // application directory is current again afterwards.
    virtual void PauseFsPolling() = 0;
    virtual void ResumeFsPolling() = 0;
    virtual void SetComment(const QString& text) = 0;
};
