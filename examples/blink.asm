; SPDX-License-Identifier: GPL-2.0-or-later
; Copyright (C) 2026 the vizezoro developers

; blink.asm - PIC12F629: blinks an LED on GP0 (pin 7) at about 1 Hz on the internal
; 4 MHz oscillator, calibrated from the factory word at 0x3FF. The delay is a counted loop.
;
; On a PIC12F675 the chip programs the same, but GP0 starts there as an analog input, which
; reads as 0: the read-modify-write toggle below then keeps the LED on. timer0_blink.asm
; clears ANSEL and blinks on either chip.
;
; Circuit: the chip's pin 1 to +5 V, pin 8 to ground, an LED with a 470 ohm resistor in
; series from pin 7 (GP0) to ground.
;
; Build: gpasm blink.asm   (gives blink.hex)

        processor 12f629
        radix     dec
        errorlevel -302         ; bank-1 registers are reached with RP0 set, as below

STATUS  equ     0x03
GPIO    equ     0x05
INTCON  equ     0x0B
CMCON   equ     0x19
TRISIO  equ     0x85            ; bank 1
OSCCAL  equ     0x90            ; bank 1
RP0     equ     5

count1  equ     0x20
count2  equ     0x21
count3  equ     0x22

; Internal oscillator with GP4/GP5 as I/O, watchdog off, power-up timer on, GP3 as MCLR,
; brown-out reset on, no code or data protection.
        __config 0x31E4
; User ID: the version of this program, 1.0.0.1
        __idlocs 0x1001

        org     0x000
        goto    start

        org     0x004           ; no interrupts are enabled; return at once if one comes
        retfie

start:
        bsf     STATUS, RP0
        call    0x3FF           ; the factory calibration: RETLW with the OSCCAL value
        movwf   OSCCAL
        movlw   b'00111110'     ; GP0 an output
        movwf   TRISIO
        bcf     STATUS, RP0
        movlw   0x07            ; comparator off, its pins digital
        movwf   CMCON
        clrf    GPIO

loop:
        movlw   0x01
        xorwf   GPIO, f         ; toggle the LED
        call    half_second
        goto    loop

; About 0.5 s at 1 us per instruction: 3 x 256 x 256 x 2.5 cycles.
half_second:
        movlw   3
        movwf   count3
hs_outer:
        clrf    count2
hs_middle:
        clrf    count1
hs_inner:
        decfsz  count1, f
        goto    hs_inner
        decfsz  count2, f
        goto    hs_middle
        decfsz  count3, f
        goto    hs_outer
        return

; Data EEPROM: how many times the LED is meant to blink before a pause (read by later
; versions of this program), and a marker.
        org     0x2100
        de      5, 0xA5

        end
