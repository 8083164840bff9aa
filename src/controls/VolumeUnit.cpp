#include "controls/VolumeUnit.h"

TVolume::TVolume() = default;
TVolume::~TVolume() = default;
