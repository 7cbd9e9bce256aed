// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "support/sim_helpers.h"

#include "link/port_lines.h"
#include "link/power.h"
#include "link/serial_protocol.h"
#include "os/timing.h"

#include <fcntl.h>
#include <unistd.h>

void SimBenchTest::start(SimOptions options)
{
    if (diagnostics_fd < 0) {
        diagnostics_fd = open(diagnostics_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ASSERT_GE(diagnostics_fd, 0);
    }
    options.diagnostics_fd = diagnostics_fd;
    install_port_backend(nullptr);
    install_clock(nullptr);
    sim = std::make_unique<SimulatedProgrammer>(options);
    ASSERT_EQ(sim->error(), "");
    line_levels = BOARD_OFF;
    install_port_backend(&sim->port());
    install_clock(&sim->clock());
}

void SimBenchTest::TearDown()
{
    install_port_backend(nullptr);
    install_clock(nullptr);
    sim.reset();
    if (diagnostics_fd >= 0) {
        close(diagnostics_fd);
    }
}

std::string SimBenchTest::diagnostics() const { return read_file(diagnostics_path); }

void enter_programming()
{
    programmer_off();
    pause_ms(250);
    enter_program_mode();
    pause_ms(250);
}

void increment(unsigned times)
{
    for (unsigned i = 0; i < times; ++i) {
        send_command(CMD_INCREMENT_ADDRESS);
    }
}

std::uint16_t read_program()
{
    send_command(CMD_READ_PROGRAM_DATA);
    return receive_data();
}

std::uint8_t read_eeprom()
{
    send_command(CMD_READ_EEPROM_DATA);
    return std::uint8_t(receive_data() & 0xFF);
}

void write_program(std::uint16_t word)
{
    send_command(CMD_LOAD_PROGRAM_DATA);
    send_data(word);
    send_command(CMD_BEGIN_PROGRAMMING);
    pause_ms(20);
}

void write_eeprom(std::uint8_t byte)
{
    send_command(CMD_LOAD_EEPROM_DATA);
    send_data(byte);
    send_command(CMD_BEGIN_PROGRAMMING);
    pause_ms(20);
}

void load_configuration(std::uint16_t word)
{
    send_command(CMD_LOAD_CONFIG);
    send_data(word);
}
