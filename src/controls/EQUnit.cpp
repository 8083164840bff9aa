#include "controls/EQUnit.h"

TEQ::TEQ() = default;
TEQ::~TEQ() = default;
