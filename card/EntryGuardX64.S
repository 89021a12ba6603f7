# The guard's frame in 64-bit Windows code: a function whose unwind data name
# a language handler (EntryGuardX64.cpp). A fault inside the body is offered
# to the frames below it first, the library's own and those of the system
# functions it calls; only what they leave reaches this frame's handler,
# which unwinds to GuardedCallLanding, returning -1.
#
#   int64_t GuardedCall(body, context, guard)
#     returns body(context) zero-extended, or -1 after a fault
#     the guard is kept 32 bytes above the frame's stack pointer, where the
#     handler finds it from the frame's address

        .text
        .p2align 4
        .globl  GuardedCall
        .globl  GuardedCallLanding
        .def    GuardedCall; .scl 2; .type 32; .endef
        .seh_proc GuardedCall
GuardedCall:
        subq    $40, %rsp
        .seh_stackalloc 40
        .seh_endprologue
        .seh_handler OnGuardedException, @except
        movq    %r8, 32(%rsp)
        movq    %rcx, %rax
        movq    %rdx, %rcx
        callq   *%rax
        movl    %eax, %eax
GuardedCallLanding:
        addq    $40, %rsp
        ret
        .seh_endproc
