; SPDX-License-Identifier: GPL-2.0-or-later
; Copyright (C) 2026 the vizezoro developers

; eeprom_pattern.asm - PIC12F629 or PIC12F675: plays a light pattern on three LEDs, GP0,
; GP1 and GP2 (pins 7, 6 and 5), from a table in the data EEPROM, over and over. On the
; internal 4 MHz oscillator, calibrated from the factory word at 0x3FF.
;
; The pattern lives in the data EEPROM, not in the program: change the "de" lines at the end
; and program the chip again, and the code stays the same word for word. At start the
; program reads the step length and the number of steps; then, at each step, the LED states.
; The user IDs carry the program's version, to be read back by the programmer.
;
; Circuit: the chip's pin 1 to +5 V, pin 8 to ground, an LED with a 470 ohm resistor in
; series from each of pins 7, 6 and 5 to ground.
;
; Build: gpasm eeprom_pattern.asm   (gives eeprom_pattern.hex)

        processor 12f629
        radix     dec
        errorlevel -302         ; bank-1 registers are reached with RP0 set, as below

; Registers, bank 0
STATUS  equ     0x03
GPIO    equ     0x05
CMCON   equ     0x19
; Registers, bank 1
TRISIO  equ     0x85
OSCCAL  equ     0x90
EEDATA  equ     0x9A
EEADR   equ     0x9B
EECON1  equ     0x9C
ANSEL   equ     0x9F            ; PIC12F675 only; unimplemented on the PIC12F629

; Bits
RP0     equ     5               ; STATUS: register bank select
Z       equ     2               ; STATUS: zero
RD      equ     0               ; EECON1: start a read

; Where the table stands in the data EEPROM
EE_STEP_LENGTH equ 0            ; the length of one step, in units of 10 ms (0 means 256)
EE_STEP_COUNT  equ 1            ; how many steps follow
EE_FIRST_STEP  equ 2            ; the steps: LED states in bits 0 to 2 (GP0 to GP2)

; General purpose RAM
step_length equ 0x20
step_count  equ 0x21
step_index  equ 0x22            ; EEPROM address of the current step
steps_left  equ 0x23
units_left  equ 0x24
count1      equ 0x25
count2      equ 0x26

; Internal oscillator with GP4/GP5 as I/O, watchdog off, power-up timer on, GP3 as MCLR,
; brown-out reset on, no code or data protection.
        __config 0x31E4
; User ID: the version of this program, 1.0.0.3
        __idlocs 0x1003

        org     0x000
        goto    start

        org     0x004           ; no interrupts are enabled; return at once if one comes
        retfie

start:
        bsf     STATUS, RP0
        call    0x3FF           ; the factory calibration: RETLW with the OSCCAL value
        movwf   OSCCAL
        clrf    ANSEL           ; PIC12F675: every pin digital; the PIC12F629 ignores this
        movlw   b'00111000'     ; GP0, GP1 and GP2 outputs
        movwf   TRISIO
        bcf     STATUS, RP0
        movlw   0x07            ; comparator off, its pins digital
        movwf   CMCON
        clrf    GPIO

        movlw   EE_STEP_LENGTH
        call    eeprom_read
        movwf   step_length
        movlw   EE_STEP_COUNT
        call    eeprom_read
        movwf   step_count
        movf    step_count, f
        btfsc   STATUS, Z
        goto    idle            ; an empty table: the LEDs stay off

play:
        movlw   EE_FIRST_STEP
        movwf   step_index
        movf    step_count, w
        movwf   steps_left
next_step:
        movf    step_index, w
        call    eeprom_read
        andlw   b'00000111'     ; GP0 to GP2 only
        movwf   GPIO
        call    wait_step
        incf    step_index, f
        decfsz  steps_left, f
        goto    next_step
        goto    play

idle:
        goto    idle

; W: an EEPROM address; returns the byte there in W. Called and left in bank 0.
eeprom_read:
        bsf     STATUS, RP0
        movwf   EEADR
        bsf     EECON1, RD      ; the data is in EEDATA in the next cycle
        movf    EEDATA, w
        bcf     STATUS, RP0
        return

; Waits step_length times 10 ms.
wait_step:
        movf    step_length, w
        movwf   units_left
ws_loop:
        call    wait_10ms
        decfsz  units_left, f
        goto    ws_loop
        return

; About 10 ms at 1 us per instruction: 13 x (256 x 3 + 3) cycles.
wait_10ms:
        movlw   13
        movwf   count2
w10_outer:
        clrf    count1
w10_inner:
        decfsz  count1, f
        goto    w10_inner
        decfsz  count2, f
        goto    w10_outer
        return

; Data EEPROM: the pattern, a light that runs to one end and back, then all three at once.
        org     0x2100
        de      25              ; step length: 25 x 10 ms, a quarter second
        de      8               ; steps
        de      b'001', b'010', b'100', b'010', b'001', b'000', b'111', b'000'

        end
