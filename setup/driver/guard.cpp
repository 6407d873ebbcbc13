// A structured-exception guard for the steps of start-up. MinGW's GCC has no
// __try/__except, so the guard links its own frame into the thread's SEH chain
// (fs:[0]) and jumps back out of the handler with longjmp; the run time's
// longjmp unwinds the frames in between before it restores the registers.
#include "driver/driver.h"
#include <malloc.h>
#include <setjmp.h>

namespace {
struct GuardFrame {
    GuardFrame* previous; // the layout of an SEH registration record
    void* handler;
    jmp_buf resume;
    DWORD code;
};

EXCEPTION_DISPOSITION __cdecl guardHandler(EXCEPTION_RECORD* record, void* frame, CONTEXT*, void*)
{
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND))
        return ExceptionContinueSearch;
    GuardFrame* guard = (GuardFrame*)frame;
    guard->code = record->ExceptionCode;
    longjmp(guard->resume, 1);
}

GuardFrame* readChain()
{
    GuardFrame* top;
    __asm__ volatile("movl %%fs:0, %0" : "=r"(top));
    return top;
}

void writeChain(GuardFrame* top)
{
    __asm__ volatile("movl %0, %%fs:0" : : "r"(top) : "memory");
}
} // namespace

int setupRunGuarded(int (*step)(), int* result, DWORD* exceptionCode)
{
    volatile GuardFrame guard;
    guard.previous = readChain();
    guard.handler = (void*)guardHandler;
    guard.code = 0;
    writeChain((GuardFrame*)&guard);
    if (setjmp(*(jmp_buf*)&guard.resume) == 0) {
        int value = step();
        writeChain(guard.previous);
        *result = value;
        return 1;
    }
    writeChain(guard.previous);
    if (guard.code == EXCEPTION_STACK_OVERFLOW)
        _resetstkoflw(); // give the stack its guard page back
    *exceptionCode = guard.code;
    return 0;
}
