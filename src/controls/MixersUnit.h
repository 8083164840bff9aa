// Controller for the input and output multiplexers and routing bits. Keeps no register state of
// its own: the register image and the controls are the only state.
#pragma once

class TMixers {
public:
    TMixers();
    ~TMixers();
    TMixers(const TMixers&) = delete;
    TMixers& operator=(const TMixers&) = delete;
};
