// COUNT.COM: runs a DOS program and measures it.
//
//   COUNT I PROGRAM.EXE WORDS   its own instructions, by the trap flag
//   COUNT P PROGRAM.EXE WORDS   the same, and COUNT.PRF: how many ran at each
//                               4-byte step of its code segment (16,384
//                               counts of 4 bytes, by the instruction's IP / 4),
//                               and the deepest that its stack went
//   COUNT T PROGRAM.EXE WORDS   its time, in ticks of the BIOS clock
//
// The program is loaded by DOS (4B01h, load without running) and started
// here, with the trap flag set for I and P: every instruction of its own
// then traps to the handler below, which counts it. An INT clears the flag,
// so neither DOS nor the BIOS is counted, nor the handler itself. Its
// console is ours; the last line printed is the measure ("N instructions"
// or "N ticks"), and COUNT ends with the program's exit status.
//
// Runs on a 386 or later (it is a tool of the benchmark, for DOSBox).
        .code16
        .text
        .globl _start
_start:
        mov     $stack_top, %sp
        // Keep only this program's own paragraphs: the rest is the child's.
        mov     $program_end + 15, %bx
        shr     $4, %bx
        mov     $0x4a, %ah
        int     $0x21

        // The words: the mode letter, the program's name, then its tail.
        mov     $0x81, %si
        call    skip_spaces
        lodsb
        and     $0xdf, %al
        mov     %al, mode
        call    skip_spaces
        mov     $name, %di
1:      lodsb
        cmp     $' ', %al
        jbe     2f
        stosb
        jmp     1b
2:      movb    $0, (%di)
        dec     %si
        mov     $tail + 1, %di
        xor     %cx, %cx
3:      lodsb
        cmp     $0x0d, %al
        je      4f
        stosb
        inc     %cx
        jmp     3b
4:      stosb
        mov     %cl, tail
        mov     %cs, params + 4
        mov     %cs, params + 8
        mov     %cs, params + 12

        cmpb    $'P', mode
        jne     5f
        mov     $0x4800, %ax            // the profile: 64 KiB
        mov     $0x1000, %bx
        int     $0x21
        jc      failed
        mov     %ax, profile
        mov     %ax, %es
        xor     %di, %di
        xor     %ax, %ax
        mov     $0x8000, %cx
        rep stosw
        push    %cs
        pop     %es
        movw    $trap_profile, trap_used
5:
        mov     $0x3501, %ax            // the trap's vector, to put back
        int     $0x21
        mov     %bx, old_trap
        mov     %es, old_trap + 2
        push    %cs
        pop     %es
        mov     $0x2501, %ax
        mov     trap_used, %dx
        int     $0x21

        mov     $0x4b01, %ax
        mov     $name, %dx
        mov     $params, %bx
        int     $0x21
        jc      failed
        mov     $0x62, %ah              // the child's PSP: it ends at back
        int     $0x21
        mov     %bx, %es
        movw    $back, %es:0x0a
        mov     %cs, %es:0x0c
        mov     %sp, saved_sp
        xor     %ax, %ax
        mov     %ax, %es
        mov     %es:0x46c, %eax         // the BIOS clock's ticks
        mov     %eax, ticks

        mov     $0x0200, %ax            // the child's flags: interrupts on,
        cmpb    $'T', mode              // and the trap flag but for T
        je      6f
        or      $0x0100, %ax
6:      cli
        mov     params + 0x10, %ss
        mov     params + 0x0e, %sp
        push    %ax
        push    params + 0x14
        push    params + 0x12
        mov     %bx, %ds
        mov     %bx, %es
        iret

        // The child has ended.
back:   pushf
        pop     %ax
        and     $0xfeff, %ax
        push    %ax
        popf
        cli
        mov     %cs, %ax
        mov     %ax, %ds
        mov     %ax, %es
        mov     %ax, %ss
        mov     saved_sp, %sp
        sti
        xor     %ax, %ax
        mov     %ax, %es
        mov     %es:0x46c, %eax
        sub     ticks, %eax
        mov     %eax, ticks
        push    %cs
        pop     %es
        push    %ds
        mov     $0x2501, %ax
        lds     old_trap, %dx
        int     $0x21
        pop     %ds
        mov     $0x4d00, %ax
        int     $0x21
        mov     %al, status

        cmpb    $'P', mode
        jne     7f
        mov     $0x3c00, %ax
        xor     %cx, %cx
        mov     $profile_name, %dx
        int     $0x21
        jc      failed
        mov     %ax, %bx
        push    %ds
        mov     profile, %ds
        xor     %dx, %dx
        mov     $0x8000, %cx
        mov     $0x4000, %ax
        int     $0x21
        mov     $0x8000, %dx
        mov     $0x8000, %cx
        mov     $0x4000, %ax
        int     $0x21
        pop     %ds
        mov     $0x3e00, %ax
        int     $0x21
        mov     params + 0x0e, %ax      // the deepest stack: its first SP less the lowest
        sub     lowest_sp, %ax
        movzwl  %ax, %eax
        mov     $stack_word, %bp
        mov     $stack_word_end, %si
        call    print
7:
        mov     count, %eax
        mov     $instructions, %bp
        mov     $instructions_end, %si
        cmpb    $'T', mode
        jne     8f
        mov     ticks, %eax
        mov     $tick_word, %bp
        mov     $tick_word_end, %si
8:      call    print
        mov     status, %al
        mov     $0x4c, %ah
        int     $0x21

// EAX in decimal on a line of its own, then the text from BP to SI.
print:  mov     $digits_end, %di
        mov     $10, %ecx
9:      xor     %edx, %edx
        div     %ecx
        add     $'0', %dl
        dec     %di
        mov     %dl, (%di)
        test    %eax, %eax
        jnz     9b
        mov     $crlf, %dx              // on a line of its own
        mov     $2, %cx
        call    write
        mov     %di, %dx
        mov     $digits_end, %cx
        sub     %di, %cx
        call    write
        mov     %bp, %dx
        mov     %si, %cx
        sub     %bp, %cx
        jmp     write

failed: push    %cs
        pop     %ds
        mov     $cannot, %dx
        mov     $cannot_end - cannot, %cx
        call    write
        mov     $0x4cff, %ax
        int     $0x21

write:  mov     $0x4000, %ax
        mov     $1, %bx
        int     $0x21
        ret

skip_spaces:
        lodsb
        cmp     $' ', %al
        je      skip_spaces
        dec     %si
        ret

trap:   addl    $1, %cs:count
        iret

trap_profile:
        push    %bp
        mov     %sp, %bp
        push    %bx
        push    %ds
        mov     4(%bp), %bx             // the trapped instruction's CS:IP
        cmp     %cs:params + 0x14, %bx
        jne     1f
        mov     2(%bp), %bx
        and     $0xfffc, %bx
        mov     %cs:profile, %ds
        addl    $1, (%bx)
        lea     8(%bp), %bx             // the program's SP before the trap
        cmp     %cs:lowest_sp, %bx
        jae     1f
        mov     %bx, %cs:lowest_sp
1:      pop     %ds
        pop     %bx
        pop     %bp
        addl    $1, %cs:count
        iret

        .p2align 2
count:  .long   0
ticks:  .long   0
old_trap: .long 0
profile: .word  0
saved_sp: .word 0
trap_used: .word trap
lowest_sp: .word 0xffff
mode:   .byte   0
status: .byte   0
params: .word   0, tail, 0, 0x5c, 0, 0x6c, 0
        .word   0, 0, 0, 0              // the child's SS:SP and CS:IP, from DOS
instructions: .ascii " instructions\r\n"
instructions_end:
tick_word: .ascii " ticks\r\n"
tick_word_end:
stack_word: .ascii " bytes of stack at most\r\n"
stack_word_end:
cannot: .ascii  "COUNT: cannot run the program\r\n"
cannot_end:
profile_name: .asciz "COUNT.PRF"
crlf:   .byte   13, 10
digits: .space  12
digits_end:
name:   .space  80
tail:   .space  130
        .p2align 1
        .space  512
stack_top:
program_end:
