// COPYDOTS.COM: the floor of the DOS benchmark. Copies a file in blocks of
// 512 bytes, as VARNO.EXE reads and writes, and shows one dot through DOS
// (06h) for each line feed, as VARNO.EXE shows one for each line.
//
//   COPYDOTS FROM TO
//
// Ends with status 0, or 1 when a file cannot be opened or made.
        .code16
        .text
        .globl _start
_start:
        mov     $0x81, %si
        mov     $from, %di
        call    word
        mov     $to, %di
        call    word
        mov     $0x3d00, %ax
        mov     $from, %dx
        int     $0x21
        jc      failed
        mov     %ax, %bp                // the file read
        mov     $0x3c00, %ax
        xor     %cx, %cx
        mov     $to, %dx
        int     $0x21
        jc      failed
        mov     %ax, %di                // the file written

block:  mov     $0x3f00, %ax
        mov     %bp, %bx
        mov     $512, %cx
        mov     $buffer, %dx
        int     $0x21
        jc      failed
        test    %ax, %ax
        jz      done
        mov     %ax, %cx
        push    %cx
        mov     $buffer, %si
1:      lodsb
        cmp     $0x0a, %al
        jne     2f
        mov     $'.', %dl
        mov     $0x06, %ah
        int     $0x21
2:      loop    1b
        pop     %cx
        mov     $0x4000, %ax
        mov     %di, %bx
        mov     $buffer, %dx
        int     $0x21
        jc      failed
        jmp     block

done:   mov     $0x3e00, %ax
        mov     %di, %bx
        int     $0x21
        mov     $0x3e00, %ax
        mov     %bp, %bx
        int     $0x21
        mov     $0x4c00, %ax
        int     $0x21
failed: mov     $0x4c01, %ax
        int     $0x21

// The next word of the command tail at SI, as ASCIIZ at DI.
word:   lodsb
        cmp     $' ', %al
        je      word
        dec     %si
1:      lodsb
        cmp     $' ', %al
        jbe     2f
        stosb
        jmp     1b
2:      dec     %si
        movb    $0, (%di)
        ret

from:   .space  80
to:     .space  80
buffer: .space  512
