/* The way from a delay-loaded function's first call into the function itself.
 *
 * A stub jumps here with %r10 = its library's record and %r11d = the function's index in it,
 * the caller's arguments still in their registers and its return address on the stack. The
 * argument registers (and %rax, the vector-register count of a variadic call) are kept across
 * the binder, which returns the function's address; the jump there leaves the stack as the
 * caller made it, so the function returns straight to the caller. */
    .text
    .globl quarn_delay_load_trampoline
    .hidden quarn_delay_load_trampoline
    .type quarn_delay_load_trampoline, @function
    .p2align 4
quarn_delay_load_trampoline:
    .cfi_startproc
    pushq %rbp
    .cfi_def_cfa_offset 16
    .cfi_offset %rbp, -16
    movq %rsp, %rbp
    .cfi_def_cfa_register %rbp
    pushq %rdi
    pushq %rsi
    pushq %rdx
    pushq %rcx
    pushq %r8
    pushq %r9
    pushq %rax
    /* xmm0-7 and 8 bytes more: the call below must find the stack 16-byte aligned. */
    subq $136, %rsp
    movdqu %xmm0, 0(%rsp)
    movdqu %xmm1, 16(%rsp)
    movdqu %xmm2, 32(%rsp)
    movdqu %xmm3, 48(%rsp)
    movdqu %xmm4, 64(%rsp)
    movdqu %xmm5, 80(%rsp)
    movdqu %xmm6, 96(%rsp)
    movdqu %xmm7, 112(%rsp)
    movq %r10, %rdi
    movl %r11d, %esi
    call quarn_delay_load_bind
    movq %rax, %r11
    movdqu 0(%rsp), %xmm0
    movdqu 16(%rsp), %xmm1
    movdqu 32(%rsp), %xmm2
    movdqu 48(%rsp), %xmm3
    movdqu 64(%rsp), %xmm4
    movdqu 80(%rsp), %xmm5
    movdqu 96(%rsp), %xmm6
    movdqu 112(%rsp), %xmm7
    addq $136, %rsp
    popq %rax
    popq %r9
    popq %r8
    popq %rcx
    popq %rdx
    popq %rsi
    popq %rdi
    popq %rbp
    .cfi_def_cfa %rsp, 8
    jmp *%r11
    .cfi_endproc
    .size quarn_delay_load_trampoline, .-quarn_delay_load_trampoline

    .section .note.GNU-stack,"",@progbits
