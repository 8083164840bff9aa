// Controller for the master and channel volumes and soft mute. Keeps no register state of
// its own: the register image and the controls are the only state.
#pragma once

class TVolume {
public:
    TVolume();
    ~TVolume();
    TVolume(const TVolume&) = delete;
    TVolume& operator=(const TVolume&) = delete;
};
