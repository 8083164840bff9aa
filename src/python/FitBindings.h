// The fit and the filter files of other EQ programs in the Python module.
#pragma once
#include <pybind11/pybind11.h>

// Adds fit, import_eq and export_eq to the module.
void AddFitBindings(pybind11::module_& m);
