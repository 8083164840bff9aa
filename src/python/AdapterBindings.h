// tessavo.adapters() and the adapter forms in Chip's docstring, added to the
// module by its definition.
#pragma once
#include <pybind11/pybind11.h>

void AddAdapterBindings(pybind11::module_& module);
