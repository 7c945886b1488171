#include "desktop/connection/views/ConnectionScreenControl.h"

// The interface has no code of its own; its signals are made here.
