# A DOS program (.COM) that reads DATABASE.CFG as a board does, across a
# change made on the host: it opens the file for reading and writing,
# shared, seeks to the first record and reads it into D:FIRST.BIN (which
# tells the host that it has read); waits until D:GATE.TXT, opened afresh
# each time, holds "1"; then seeks to the first record again and reads it
# through the same handle into D:SEEN.BIN, and once more through a handle
# opened afresh into D:FRESH.BIN. Exit code 1 when DATABASE.CFG cannot be
# opened.

        .intel_syntax noprefix
        .code16
        .text
        .globl _start
_start:
        call open_base
        call read_record
        mov dx, offset first
        call save
wait_for_gate:
        mov ax, 0x3d00            # open, read only
        mov dx, offset gate
        int 0x21
        jc wait_for_gate
        mov bx, ax
        mov ah, 0x3f              # read its first byte
        mov cx, 1
        mov dx, offset flag
        int 0x21
        mov ah, 0x3e              # close
        int 0x21
        cmp byte ptr [flag], '1'
        jne wait_for_gate

        call read_record          # the same handle
        mov dx, offset seen
        call save
        mov bx, [handle]
        mov ah, 0x3e
        int 0x21
        call open_base            # a handle opened afresh
        call read_record
        mov dx, offset fresh
        call save
        mov ax, 0x4c00
        int 0x21

# Opens DATABASE.CFG for reading and writing, deny none; ends the program
# with exit code 1 when it cannot.
open_base:
        mov ax, 0x3d42
        mov dx, offset base
        int 0x21
        jc cannot_open
        mov [handle], ax
        ret
cannot_open:
        mov ax, 0x4c01
        int 0x21

# Seeks to the first record and reads its 131 bytes into `record`.
read_record:
        mov ax, 0x4200
        mov bx, [handle]
        xor cx, cx
        xor dx, dx
        int 0x21
        mov ah, 0x3f
        mov bx, [handle]
        mov cx, 131
        mov dx, offset record
        int 0x21
        mov [count], ax
        ret

# Creates the file named at DX and writes `count` bytes of `record` to it.
save:
        mov ah, 0x3c
        xor cx, cx
        int 0x21
        mov bx, ax
        mov ah, 0x40
        mov cx, [count]
        mov dx, offset record
        int 0x21
        mov ah, 0x3e
        int 0x21
        ret

base:   .asciz "DATABASE.CFG"
first:  .asciz "D:FIRST.BIN"
gate:   .asciz "D:GATE.TXT"
seen:   .asciz "D:SEEN.BIN"
fresh:  .asciz "D:FRESH.BIN"
handle: .word 0
count:  .word 0
flag:   .byte 0
record:
