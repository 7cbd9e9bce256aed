// Reads a recorded port log back as the chip and the operator's clock see it: supply
// switches, long pauses, commands, data frames sent and words read.
#pragma once

#include "support/recording_port.h"

#include <string>
#include <vector>

// One event a line: "off" and "on" (the second supply switch, which goes last), "pause N"
// (a pause of N ms, 1 or more; the pause that closes every transfer in the timing in use and
// the short settling pauses are folded into the transfer), "cmd N", "data XXXX", "read XXXX".
// A run of equal events is one line with " xN" appended.
std::vector<std::string> decode_protocol(const std::vector<PortAccess>& log);
