// The chip's commands read back from the simulator's VCD trace of the connector, as a logic
// analyser on the cable would show them.
#pragma once

#include <string>
#include <vector>

// Every 6-bit command that the PC clocked out in `vcd` (the text of a VIZEZORO_SIM_TRACE
// file), in order. A transfer is a burst of falling clock edges with no gap longer than
// 0.5 ms; every command and frame of the standard timing is followed by 2 ms of rest. A
// burst of six edges sent with the direction line low is a command, its bits the data_out
// levels least significant first; 16-edge bursts (data frames) are passed over. Fails the
// current test on a burst of any other length.
std::vector<unsigned> commands_in_trace(const std::string& vcd);
