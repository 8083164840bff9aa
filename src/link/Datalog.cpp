#include "link/Datalog.h"
