// vizezoro: programs a PIC12F629 or PIC12F675 on a NOPPP-style parallel-port programmer from
// an Intel HEX file, saving and restoring the chip's factory calibration.
#include "image/hex_reader.h"
#include "image/memory_image.h"
#include "image/summary.h"
#include "link/port_lines.h"
#include "link/power.h"
#include "platform/console.h"
#include "platform/process.h"
#include "run/banners.h"
#include "run/port_choice.h"
#include "run/program_chip.h"

#include <cstring>

namespace {

constexpr std::size_t PATH_CAPACITY = 162; // 161 characters and the terminator

// A signal (Ctrl-C, a closed terminal, kill) can come at any moment of a run; the chip must
// not stay powered, whatever step was running.
void switch_off_on_signal()
{
    if (lines_touched()) {
        programmer_off();
    }
}

[[noreturn]] void refuse_long_path()
{
    console_print("\r\nThe path of the hex file is longer than 161 characters.\r\n"
                  "Move the file to a shorter path, or run from its folder.\r\n");
    leave_process(1);
}

void ask_for_path(char* path)
{
    console_clear_screen();
    print_start_banner();
    programmer_off();
    console_print("\r\nEnter path and filename of hexfile to be burned into PIC:\r\n");
    switch (console_read_word(path, PATH_CAPACITY)) {
    case WordRead::ok:
        return;
    case WordRead::too_long:
        refuse_long_path();
    case WordRead::end_of_input:
        console_print("\r\nNo path given: standard input ended before a file name was typed.\r\n");
        leave_process(1);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Before anything is opened: a closed standard stream must not become the port or a file.
    open_closed_standard_streams();
    // The port comes first: when it cannot be had, nothing is printed or asked.
    open_port_from_environment();
    console_open();
    switch_off_on_every_way_out();
    install_signal_endings(switch_off_on_signal, "\r\nAborting\r\n");

    char path[PATH_CAPACITY] = {};
    if (argc == 2) {
        const std::size_t length = std::strlen(argv[1]);
        if (length >= PATH_CAPACITY) {
            refuse_long_path();
        }
        std::memcpy(path, argv[1], length + 1);
    } else {
        ask_for_path(path);
    }

    console_clear_screen();
    clear_image();
    programmer_off();
    print_title();
    load_hex_file(path);
    refuse_image_larger_than_chip(path);
    show_summary_and_confirm();
    program_chip();
    programmer_off();

    console_print("Programming Successful.\r\n");
    console_print("Remove PIC from programmer then press spacebar. <spacebar>");
    console_read_key();
    console_print("\r\n");
    leave_process(0);
}
