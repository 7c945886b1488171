#pragma once

// The device records live with the device access client's models; this header stays only for the
// files that still include it here.
#include "client/models/DeviceAccessRecords.h"
