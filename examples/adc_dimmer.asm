; SPDX-License-Identifier: GPL-2.0-or-later
; Copyright (C) 2026 the vizezoro developers

; adc_dimmer.asm - PIC12F675 only: an LED on GP0 (pin 7) whose brightness follows a
; potentiometer on GP4/AN3 (pin 3). The A/D converter reads the pot, and the LED is switched
; by software pulse-width modulation, about 430 periods a second, on for as many of the 256
; steps of a period as the reading's upper 8 bits say. On the internal 4 MHz oscillator,
; calibrated from the factory word at 0x3FF.
;
; The PIC12F629 has no A/D converter: this program needs the PIC12F675.
;
; Circuit: the chip's pin 1 to +5 V, pin 8 to ground; a 10 kohm potentiometer between +5 V
; and ground with its wiper on pin 3 (GP4/AN3); an LED with a 470 ohm resistor in series
; from pin 7 (GP0) to ground.
;
; Build: gpasm adc_dimmer.asm   (gives adc_dimmer.hex)

        processor 12f675
        radix     dec
        errorlevel -302         ; bank-1 registers are reached with RP0 set, as below

; Registers, bank 0
STATUS  equ     0x03
GPIO    equ     0x05
CMCON   equ     0x19
ADRESH  equ     0x1E            ; the upper 8 bits of the result (left justified)
ADCON0  equ     0x1F
; Registers, bank 1
TRISIO  equ     0x85
OSCCAL  equ     0x90
ANSEL   equ     0x9F

; Bits
RP0     equ     5               ; STATUS: register bank select
C       equ     0               ; STATUS: carry, set when a subtraction did not borrow
GO      equ     1               ; ADCON0: start a conversion; clears itself when done
LED     equ     0               ; GPIO: the LED on GP0

; General purpose RAM
level   equ     0x20            ; the pot's reading, 0 to 255
phase   equ     0x21            ; the step inside the current PWM period
settle  equ     0x22

; Internal oscillator with GP4/GP5 as I/O, watchdog off, power-up timer on, GP3 as MCLR,
; brown-out reset on, no code or data protection.
        __config 0x31E4
; User ID: the version of this program, 1.0.0.4
        __idlocs 0x1004

        org     0x000
        goto    start

        org     0x004           ; no interrupts are enabled; return at once if one comes
        retfie

start:
        bsf     STATUS, RP0
        call    0x3FF           ; the factory calibration: RETLW with the OSCCAL value
        movwf   OSCCAL
        movlw   b'00011000'     ; A/D clock Fosc/8 (2 us at 4 MHz); AN3 analog, the others
        movwf   ANSEL           ; digital (at reset all four are analog inputs)
        movlw   b'00111110'     ; GP0 an output, GP4 an input
        movwf   TRISIO
        bcf     STATUS, RP0
        movlw   0x07            ; comparator off, its pins digital
        movwf   CMCON
        clrf    GPIO
        movlw   b'00001101'     ; left justified, VDD as reference, channel AN3, converter on
        movwf   ADCON0

        movlw   10              ; let the sampling capacitor charge (about 30 us) before the
        movwf   settle          ; first conversion; later ones get a whole PWM period
settle_loop:
        decfsz  settle, f
        goto    settle_loop

main_loop:
        bsf     ADCON0, GO
wait_conversion:
        btfsc   ADCON0, GO
        goto    wait_conversion
        movf    ADRESH, w
        movwf   level

; One PWM period: the LED is on while phase is below level, so level 0 keeps it dark and
; level 255 lights it for 255 of the 256 steps.
        clrf    phase
pwm_step:
        movf    level, w
        subwf   phase, w        ; phase - level: carry set when phase >= level
        btfss   STATUS, C
        bsf     GPIO, LED
        btfsc   STATUS, C
        bcf     GPIO, LED
        incfsz  phase, f
        goto    pwm_step
        goto    main_loop

        end
