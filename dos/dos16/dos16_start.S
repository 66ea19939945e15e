// Start-up of VARNO.EXE, and the interrupt handlers that DOS calls.
//
// The loader points SS at the data segment (the header says so) and DS and
// ES at the program segment prefix. The data segment holds statics, the
// heap and the stack; CS holds code alone. The C++ code is 32-bit code run
// in real mode, so ESP's high half must be zero and DS = ES = SS.
        .code16
        .section .text.start, "ax"
        .globl _start
_start:
        // The processor first, in 8086 code alone: the flags' top four bits
        // stay set on an 8086 or 8088 and clear on a 286 in real mode; a
        // 386 or later lets them be set and cleared. The flags that DOS
        // gave are put back (the trap flag of a debugger among them).
        pushf
        pop     %ax
        mov     %ax, %cx
        and     $0x0fff, %ax
        push    %ax
        popf
        pushf
        pop     %ax
        and     $0xf000, %ax
        cmp     $0xf000, %ax
        je      old_processor
        mov     %cx, %ax
        or      $0xf000, %ax
        push    %ax
        popf
        pushf
        pop     %ax
        push    %cx
        popf
        test    $0xf000, %ax
        jz      old_processor
        .globl  dos16_processor_checked
dos16_processor_checked:
        cli
        mov     %es, %bx                // the PSP
        mov     %ss, %ax
        mov     %ax, %cs:dos16_data_segment
        mov     %ax, %es
        cld
        // Statics that start as zero, before any is set.
        mov     $__bss_start, %di
        mov     $__bss_end, %cx
        sub     %di, %cx
        xor     %al, %al
        rep stosb
        // The command tail and the top of memory, from the PSP.
        mov     %bx, %ds
        mov     $0x80, %si
        mov     $dos16_psp_tail, %di
        mov     $128, %cx
        rep movsb
        mov     0x02, %dx
        mov     %ss, %ax
        mov     %ax, %ds
        mov     %dx, dos16_memory_top
        mov     %bx, dos16_psp
        movzwl  %sp, %esp
        sti
        calll   dos16_main              // never returns: the run ends with 4Ch
        mov     $0x4cff, %ax
        int     $0x21

        // An 8086, 8088 or 286: a start-up failure's report and status,
        // still in 8086 code; on DOS 1.x, which has no 4Ch, INT 20h.
old_processor:
        mov     $too_old, %si
1:      mov     %cs:(%si), %dl
        inc     %si
        mov     $0x06, %ah
        int     $0x21
        cmp     $too_old_end, %si
        jne     1b
        mov     $0x3000, %ax
        int     $0x21
        cmp     $2, %al
        jb      2f
        mov     $0x4c01, %ax
        int     $0x21
2:      push    %es                     // the PSP, as DOS starts the program
        xor     %ax, %ax
        push    %ax
        lret
too_old:
        .ascii  "\r\nRequires an 80386 or later\r\n"
too_old_end:

        // DOS 1.x has no 4Ch: INT 20h ends the program there, run with CS
        // at the PSP, whose first two bytes hold it.
        .globl dos16_end_dos1
dos16_end_dos1:
        pushw   dos16_psp
        pushw   $0
        lretw

        // The data segment, for the handlers: CS is all they have.
        .globl dos16_data_segment
dos16_data_segment:
        .word   0

        // Critical error (24h): noted for the layer, which hands it to the
        // run's handler once the DOS call has returned; DOS is told to fail
        // the call (DOS 3.1 and later).
        .globl dos16_critical_handler
dos16_critical_handler:
        push    %ds
        push    %es
        push    %bx
        push    %ax
        mov     %cs:dos16_data_segment, %bx
        mov     %bx, %ds
        pop     %ax
        mov     %ax, dos16_critical_ax
        mov     %di, dos16_critical_di
        mov     %bp, %es
        mov     %es:4(%si), %bx
        mov     %bx, dos16_critical_attributes
        movb    $1, dos16_critical_pending
        pop     %bx
        pop     %es
        pop     %ds
        mov     $3, %al
        iret

        // Ctrl-C and Ctrl-Break (23h): ignored.
        .globl dos16_break_handler
dos16_break_handler:
        iret
        .section .note.GNU-stack, "", @progbits
