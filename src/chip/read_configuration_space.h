#pragma once

#include "image/memory_image.h"

#include <array>
#include <cstdint>

// CP (bit 7) and CPD (bit 8) of the configuration word, each active low.
constexpr std::uint16_t CONFIG_CODE_PROTECT_BIT = 0x0080;
constexpr std::uint16_t CONFIG_DATA_PROTECT_BIT = 0x0100;

struct ConfigurationSpace {
    std::array<std::uint16_t, CHIP_USER_IDS> user_ids; // 0x2000 to 0x2003
    std::uint16_t device_id;                           // 0x2006, revision bits included
    std::uint16_t config; // 0x2007 as the chip gives it: bits 9 to 11 read 0
};

// Reads the user IDs, the device ID and the configuration word in one programming-mode cycle
// of its own, and gives them back. Writes nothing.
ConfigurationSpace read_configuration_space();

// The chip latches CP and CPD as it enters programming mode: while the configuration word
// shows them on (clear), program memory resp. the data EEPROM read as zeros.
constexpr bool program_memory_protected(std::uint16_t config)
{
    return (config & CONFIG_CODE_PROTECT_BIT) == 0;
}
constexpr bool data_memory_protected(std::uint16_t config)
{
    return (config & CONFIG_DATA_PROTECT_BIT) == 0;
}
