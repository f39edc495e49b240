#pragma once
// Value types of the folder dialog, shared by the component and its request builder.
#include "engine/dirbrowserules.h"
