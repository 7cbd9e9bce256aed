#include "run/session.h"

#include "chip/identify_chip.h"
#include "link/power.h"
#include "platform/console.h"
#include "platform/process.h"
#include "run/banners.h"
#include "run/dialogue.h"

void open_session()
{
    console_clear_screen();
    programmer_off();
    print_title();
}

void reach_chip(const CommandLine& line, bool ask_first)
{
    if (ask_first) {
        ask_to_proceed(line.yes);
    }
    ask_for_chip(line.yes);
    enter_program_mode();
    identify_chip();
}

void leave_chip() { programmer_off(); }

void end_session(const CommandLine& line, int status)
{
    wait_for_removal(line.yes, status);
    leave_process(status);
}
