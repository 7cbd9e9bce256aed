; SPDX-License-Identifier: GPL-2.0-or-later
; Copyright (C) 2026 the vizezoro developers

; timer0_blink.asm - PIC12F629 or PIC12F675: blinks an LED on GP0 (pin 7) at about 1 Hz from
; the Timer0 interrupt, on the internal 4 MHz oscillator calibrated from the factory word at
; 0x3FF. The main loop is left free; the interrupt routine saves and restores W and STATUS,
; so any code placed there keeps working while the LED blinks.
;
; Circuit: the chip's pin 1 to +5 V, pin 8 to ground, an LED with a 470 ohm resistor in
; series from pin 7 (GP0) to ground.
;
; Build: gpasm timer0_blink.asm   (gives timer0_blink.hex)

        processor 12f629
        radix     dec
        errorlevel -302         ; bank-1 registers are reached with RP0 set, as below

; Registers, bank 0
TMR0    equ     0x01
STATUS  equ     0x03
GPIO    equ     0x05
INTCON  equ     0x0B
CMCON   equ     0x19
; Registers, bank 1
OPTREG  equ     0x81            ; OPTION_REG
TRISIO  equ     0x85
OSCCAL  equ     0x90
ANSEL   equ     0x9F            ; PIC12F675 only; unimplemented on the PIC12F629

; Bits
RP0     equ     5               ; STATUS: register bank select
T0IF    equ     2               ; INTCON: Timer0 overflowed

; General purpose RAM, 0x20 to 0x5F. It is reached from both banks, so the interrupt
; routine can save W before it knows which bank the interrupted code had selected.
w_save      equ 0x20
status_save equ 0x21
ticks       equ 0x22            ; Timer0 overflows left until the next toggle

; Timer0 counts the 1 MHz instruction clock through a 1:256 prescaler and overflows every
; 65.536 ms; 8 overflows make 0.524 s, half a period.
TICKS_PER_TOGGLE equ 8

; Internal oscillator with GP4/GP5 as I/O, watchdog off, power-up timer on, GP3 as MCLR,
; brown-out reset on, no code or data protection.
        __config 0x31E4
; User ID: the version of this program, 1.0.0.2
        __idlocs 0x1002

        org     0x000
        goto    start

; Interrupt vector. Only the Timer0 interrupt is enabled, so T0IF needs no test.
        org     0x004
        movwf   w_save          ; W first: movwf leaves STATUS alone
        swapf   STATUS, w       ; swapf copies STATUS without changing its Z flag
        movwf   status_save
        bcf     STATUS, RP0     ; bank 0 for GPIO and INTCON
        bcf     INTCON, T0IF    ; or the interrupt comes straight back
        decfsz  ticks, f
        goto    isr_done
        movlw   TICKS_PER_TOGGLE
        movwf   ticks
        movlw   0x01
        xorwf   GPIO, f         ; toggle the LED
isr_done:
        swapf   status_save, w  ; STATUS back as it was, the bank bit with it
        movwf   STATUS
        swapf   w_save, f       ; W back with two swaps: movf would change Z
        swapf   w_save, w
        retfie

start:
        bsf     STATUS, RP0
        call    0x3FF           ; the factory calibration: RETLW with the OSCCAL value
        movwf   OSCCAL
        clrf    ANSEL           ; PIC12F675: every pin digital, or GP0 would read as 0 and
                                ; the toggle would stick; the PIC12F629 ignores this write
        movlw   b'00111110'     ; GP0 an output
        movwf   TRISIO
        movlw   b'10000111'     ; pull-ups off, Timer0 on the instruction clock, 1:256
        movwf   OPTREG
        bcf     STATUS, RP0
        movlw   0x07            ; comparator off, its pins digital
        movwf   CMCON
        clrf    GPIO
        movlw   TICKS_PER_TOGGLE
        movwf   ticks
        clrf    TMR0            ; a whole first period
        movlw   b'10100000'     ; GIE and T0IE: the Timer0 interrupt on, every other off
        movwf   INTCON

main_loop:
        goto    main_loop       ; free for other work; the LED needs nothing from here

        end
