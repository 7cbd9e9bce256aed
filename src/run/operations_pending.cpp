// Placeholder until the chip operations beyond programming land; replaced by their files.
#include "platform/console.h"
#include "platform/process.h"
#include "run/operations.h"

namespace {

[[noreturn]] void not_yet()
{
    console_print("This operation is not available in this build.\r\n");
    leave_process(1);
}

} // namespace

void run_read(const CommandLine&) { not_yet(); }
void run_verify(const CommandLine&) { not_yet(); }
void run_blank_check(const CommandLine&) { not_yet(); }
void run_erase(const CommandLine&) { not_yet(); }
void run_info(const CommandLine&) { not_yet(); }
