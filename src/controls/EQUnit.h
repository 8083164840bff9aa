// Controller for the channel-6 biquads, gain compensation and EQ files. Keeps no register state of
// its own: the register image and the controls are the only state.
#pragma once

class TEQ {
public:
    TEQ();
    ~TEQ();
    TEQ(const TEQ&) = delete;
    TEQ& operator=(const TEQ&) = delete;
};
