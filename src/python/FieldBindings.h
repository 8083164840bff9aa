// The register fields of tessavo.Chip: fields(), set_fields(), describe()
// and the volume helpers, over the chip description.
#pragma once
#include <pybind11/pybind11.h>

// Adds the field methods to the module's Chip class (defined before the
// call); they reach the chip only through Chip.get, Chip.set and
// Chip.register, so the locking and errors are the class's own.
void AddFieldBindings(pybind11::module_& m);
