# Writes the C++ source of the calls into one shared library that load it at
# the first call (see LazyLink.cmake). Run as
#   cmake -DNM=... -DLIBRARY=<path> -DSONAME=<file name> -DNAME=<c identifier> -DOUT=<file.cpp> -P lazy_stubs.cmake
execute_process(COMMAND ${NM} -D --defined-only --format=posix ${LIBRARY}
                OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "lazy_stubs: ${NM} could not list ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(symbols "")
foreach(line IN LISTS lines)
  # "name type value size": the library's own C functions (C++ and reserved names start with _).
  if(line MATCHES "^([A-Za-z][A-Za-z0-9_]*) T ")
    list(APPEND symbols ${CMAKE_MATCH_1})
  endif()
endforeach()
list(REMOVE_DUPLICATES symbols)
list(LENGTH symbols count)
if(count EQUAL 0)
  message(FATAL_ERROR "lazy_stubs: ${LIBRARY} exports no C function")
endif()

set(p stepwell_lazy_${NAME})
set(names "")
set(resolvers "")
set(declarations "")
set(entries "")
set(index 0)
foreach(symbol IN LISTS symbols)
  math(EXPR offset "${index} * 8")
  string(APPEND names "    \"${symbol}\",\n")
  string(APPEND declarations "void ${p}_resolve_${index}();\n")
  string(APPEND entries "    reinterpret_cast<void*>(&${p}_resolve_${index}),\n")
  string(APPEND resolvers
"    .p2align 4
    .globl ${symbol}
    .hidden ${symbol}
    .type ${symbol}, @function
${symbol}:
    jmp *${p}_table+${offset}(%rip)
    .size ${symbol}, .-${symbol}
    .p2align 4
    .type ${p}_resolve_${index}, @function
${p}_resolve_${index}:
    movl $${index}, %r11d
    jmp ${p}_common
")
  math(EXPR index "${index} + 1")
endforeach()

file(WRITE ${OUT}.tmp
"// Generated from the exports of ${SONAME}: each of its functions here jumps
// through a table that the first call fills, loading the library then. The
// program asks for the library first (RequireLibrary), so that a missing one
// is a message; a call that skipped the asking ends the program.
#include <dlfcn.h>
#include <cstdio>
#include <cstdlib>
#include <mutex>

extern \"C\" {
void stepwell_register_lazy_library(const char* soname, const char* (*load)());
${declarations}
__attribute__((visibility(\"hidden\"))) void* ${p}_table[${count}] = {
${entries}};

// Loads the library and fills the table; nullptr, or why it could not (asked again, it tries again).
static const char* ${p}_load()
{
    static const char* const names[${count}] = {
${names}    };
    static std::mutex mutex;
    static bool loaded = false;
    static char failure[512];
    std::lock_guard<std::mutex> lock(mutex);
    if (loaded)
        return nullptr;
    void* library = dlopen(\"${SONAME}\", RTLD_NOW | RTLD_GLOBAL);
    if (!library) {
        std::snprintf(failure, sizeof failure, \"%s\", dlerror());
        return failure;
    }
    void* functions[${count}];
    for (int i = 0; i < ${count}; ++i) {
        functions[i] = dlsym(library, names[i]);
        if (!functions[i]) {
            std::snprintf(failure, sizeof failure, \"${SONAME} has no %s\", names[i]);
            dlclose(library);
            return failure;
        }
    }
    for (int i = 0; i < ${count}; ++i)
        __atomic_store_n(&${p}_table[i], functions[i], __ATOMIC_RELEASE);
    loaded = true;
    return nullptr;
}

__attribute__((constructor)) static void ${p}_register()
{
    stepwell_register_lazy_library(\"${SONAME}\", &${p}_load);
}

__attribute__((visibility(\"hidden\"), used)) void* ${p}_bind(int index)
{
    if (const char* failure = ${p}_load()) {
        std::fprintf(stderr, \"stepwell: %s\\n\", failure);
        std::abort();
    }
    return __atomic_load_n(&${p}_table[index], __ATOMIC_ACQUIRE);
}
}

// x86-64: the argument registers are kept across the binding.
asm(R\"(
    .text
${resolvers}
    .p2align 4
    .type ${p}_common, @function
${p}_common:
    pushq %rdi
    pushq %rsi
    pushq %rdx
    pushq %rcx
    pushq %r8
    pushq %r9
    pushq %rax
    subq $128, %rsp
    movdqu %xmm0, 0(%rsp)
    movdqu %xmm1, 16(%rsp)
    movdqu %xmm2, 32(%rsp)
    movdqu %xmm3, 48(%rsp)
    movdqu %xmm4, 64(%rsp)
    movdqu %xmm5, 80(%rsp)
    movdqu %xmm6, 96(%rsp)
    movdqu %xmm7, 112(%rsp)
    movl %r11d, %edi
    call ${p}_bind
    movq %rax, %r11
    movdqu 0(%rsp), %xmm0
    movdqu 16(%rsp), %xmm1
    movdqu 32(%rsp), %xmm2
    movdqu 48(%rsp), %xmm3
    movdqu 64(%rsp), %xmm4
    movdqu 80(%rsp), %xmm5
    movdqu 96(%rsp), %xmm6
    movdqu 112(%rsp), %xmm7
    addq $128, %rsp
    popq %rax
    popq %r9
    popq %r8
    popq %rcx
    popq %rdx
    popq %rsi
    popq %rdi
    jmp *%r11
    .size ${p}_common, .-${p}_common
)\");
")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
