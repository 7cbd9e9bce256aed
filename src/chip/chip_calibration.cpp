// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "chip/chip_calibration.h"

ChipCalibration chip_calibration{};
