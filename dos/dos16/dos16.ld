/* VARNO.EXE: an MZ header, the code segment, the data segment. Code and
 * data each start at offset 0 of their own segment; the header points SS
 * at the data segment, whose 64 KiB hold the statics and the stack in their
 * first 5,142 bytes and the string space, which is the heap, in the other
 * 60,394. The stack grows down from the string space towards the statics.
 * No relocations: the start-up takes the data segment from SS. */
OUTPUT_FORMAT(elf32-i386)
ENTRY(_start)

SECTIONS
{
  .header 0 : AT(0)
  {
    SHORT(0x5A4D)                                     /* MZ */
    SHORT(dos16_file_size % 512)                      /* bytes in the last page */
    SHORT((dos16_file_size + 511) / 512)              /* pages */
    SHORT(0)                                          /* relocations */
    SHORT(2)                                          /* header paragraphs */
    SHORT((0x10000 - dos16_data_file) / 16)           /* paragraphs beyond the image: the data segment's 64 KiB */
    SHORT((0x10000 - dos16_data_file) / 16)           /* and no more, so that 48h can give memory */
    SHORT(dos16_code_paragraphs)                      /* SS */
    SHORT(dos16_heap_start)                           /* SP: the stack ends where the string space begins */
    SHORT(0)                                          /* checksum */
    SHORT(_start)                                     /* IP */
    SHORT(0)                                          /* CS */
    SHORT(0x1C)                                       /* relocation table */
    SHORT(0)                                          /* overlay */
    LONG(0)
  }

  .text 0 : AT(32)
  {
    *(.text.start)
    *(.text .text.*)
    . = ALIGN(16);
  }
  dos16_code_paragraphs = SIZEOF(.text) / 16;

  .data 0 : AT(32 + SIZEOF(.text))
  {
    *(.rodata .rodata.*)
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(.init_array .init_array.* .ctors .ctors.*))
    __init_array_end = .;
    *(.data .data.*)
    . = ALIGN(16);
  }
  dos16_data_file = SIZEOF(.data);
  dos16_file_size = 32 + SIZEOF(.text) + SIZEOF(.data);

  .bss (NOLOAD) : AT(32 + SIZEOF(.text) + SIZEOF(.data))
  {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(2);
    __bss_end = .;
  }
  dos16_string_space = 60394;
  dos16_heap_start = 0x10000 - dos16_string_space;
  ASSERT(SIZEOF(.text) <= 0x10000, "the code does not fit its 64 KiB segment")
  ASSERT(dos16_heap_start - __bss_end >= 2048, "the statics leave the stack less than 2 KB")

  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.gnu*) }
}
