#include "controls/MixersUnit.h"

TMixers::TMixers() = default;
TMixers::~TMixers() = default;
