// Choosing and opening the port backend the program runs on.
#pragma once

// Opens the backend that VIZEZORO_PORT names (unset or empty: /dev/parport0 through ppdev if
// it exists, else direct register access if the process may have it; a path: that ppdev
// device; "direct"; "sim": the simulated programmer) and installs it as the port service.
// A backend that cannot be opened ends the process with status 1 and a message on standard
// error that names the device, the cause and the fix, before anything else happens.
void open_port_from_environment();
