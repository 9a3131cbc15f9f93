/* BGEZAL, BLTZAL and BAL, and their likely forms, to labels of their own
 * function, taken and not taken, and to another function's entry. Each case
 * prints ra after the branch, ra as its delay slot saw it, and the path taken;
 * the branch is at the global label <case>_site. printf is bound to the host
 * replacement by its name. */
#include "guest_kit.h"

__attribute__((weak, noinline, format(printf, 1, 2))) int printf(const char *format, ...)
{
    (void)format;
    return 0;
}

/* What the delay-slot register holds when the delay slot does not run. */
#define NOT_RUN 0x5A5A5A5Au

enum { kFellThrough = 1, kTookTheBranch = 2, kReturnedFromTheSubroutine = 3, kCalled = 4 };

struct Link {
    u32 ra;
    u32 delay;
    u32 path;
};

/* One linking branch to the local label 1: with a move of ra in its delay
 * slot; the fall-through path and the target each set the path. */
#define LOCAL_LINK_CASE(name, branch)                                                              \
    __attribute__((noinline, noclone)) static void name(s64 operand, struct Link *out)             \
    {                                                                                              \
        u32 ra;                                                                                    \
        u32 delay = NOT_RUN;                                                                       \
        u32 path;                                                                                  \
        __asm__ volatile(".set push\n\t.set noreorder\n"                                           \
                         ".globl " #name "_site\n" #name "_site:\n\t" branch "\n\t"                \
                         "move %[delay], $31\n\t"                                                  \
                         "b 2f\n\t"                                                                \
                         "li %[path], %[fell]\n"                                                   \
                         "1:\tli %[path], %[took]\n"                                               \
                         "2:\tmove %[ra], $31\n\t"                                                 \
                         ".set pop"                                                                \
                         : [ra] "=&r"(ra), [delay] "+&r"(delay), [path] "=&r"(path)                \
                         : [operand] "r"(operand), [fell] "i"(kFellThrough), [took] "i"(kTookTheBranch) \
                         : "$31");                                                                 \
        out->ra = ra;                                                                              \
        out->delay = delay;                                                                        \
        out->path = path;                                                                          \
    }

LOCAL_LINK_CASE(bal_forward, "bal 1f")
LOCAL_LINK_CASE(bgezal_zero, "bgezal $0, 1f")
LOCAL_LINK_CASE(bltzal_zero, "bltzal $0, 1f")
LOCAL_LINK_CASE(bgezal_register, "bgezal %[operand], 1f")
LOCAL_LINK_CASE(bltzal_register, "bltzal %[operand], 1f")
LOCAL_LINK_CASE(bgezall_register, "bgezall %[operand], 1f")
LOCAL_LINK_CASE(bltzall_register, "bltzall %[operand], 1f")

/* BAL back to a subroutine earlier in the function, which returns with JR ra. */
__attribute__((noinline, noclone)) static void bal_subroutine(struct Link *out)
{
    u32 ra;
    u32 delay = NOT_RUN;
    u32 path = 0;
    __asm__ volatile(".set push\n\t.set noreorder\n\t"
                     "b 2f\n\t"
                     "nop\n"
                     "1:\tmove %[delay], $31\n\t"
                     "jr $31\n\t"
                     "li %[path], %[returned]\n"
                     ".globl bal_subroutine_site\n"
                     "bal_subroutine_site:\n"
                     "2:\tbal 1b\n\t"
                     "nop\n\t"
                     "move %[ra], $31\n\t"
                     ".set pop"
                     : [ra] "=&r"(ra), [delay] "+&r"(delay), [path] "+&r"(path)
                     : [returned] "i"(kReturnedFromTheSubroutine)
                     : "$31");
    out->ra = ra;
    out->delay = delay;
    out->path = path;
}

/* A function of its own, which a BAL calls: v0 = 7. */
__asm__(".text\n"
        ".globl linked_callee\n"
        ".type linked_callee, @function\n"
        ".ent linked_callee\n"
        "linked_callee:\n\t"
        ".set push\n\t.set noreorder\n\t"
        "jr $31\n\t"
        "li $2, 7\n\t"
        ".set pop\n"
        ".end linked_callee\n"
        ".size linked_callee, . - linked_callee\n");

__attribute__((noinline, noclone)) static void bal_call(struct Link *out, u32 *value)
{
    u32 ra;
    u32 delay = NOT_RUN;
    u32 returned;
    __asm__ volatile(".set push\n\t.set noreorder\n"
                     ".globl bal_call_site\n"
                     "bal_call_site:\n\t"
                     "bal linked_callee\n\t"
                     "move %[delay], $31\n\t"
                     "move %[ra], $31\n\t"
                     "move %[returned], $2\n\t"
                     ".set pop"
                     : [ra] "=&r"(ra), [delay] "+&r"(delay), [returned] "=&r"(returned)
                     :
                     : "$2", "$31");
    out->ra = ra;
    out->delay = delay;
    out->path = kCalled;
    *value = returned;
}

static const char *const path_names[] = {"none", "fell through", "took the branch", "returned from the subroutine",
                                         "called"};

static void report(const char *name, s64 operand, const struct Link *link)
{
    printf("%s %d: ra=0x%08x delay slot ra=0x%08x %s\n", name, (int)operand, link->ra, link->delay,
           path_names[link->path < 5 ? link->path : 0]);
}

int main(void)
{
    static const s64 operands[] = {5, 0, -5};
    struct Link link;
    bal_forward(0, &link);
    report("bal_forward", 0, &link);
    bgezal_zero(0, &link);
    report("bgezal_zero", 0, &link);
    bltzal_zero(0, &link);
    report("bltzal_zero", 0, &link);
    for (u32 i = 0; i < sizeof operands / sizeof operands[0]; ++i) {
        const s64 operand = operands[i];
        bgezal_register(operand, &link);
        report("bgezal_register", operand, &link);
        bltzal_register(operand, &link);
        report("bltzal_register", operand, &link);
        bgezall_register(operand, &link);
        report("bgezall_register", operand, &link);
        bltzall_register(operand, &link);
        report("bltzall_register", operand, &link);
    }
    bal_subroutine(&link);
    report("bal_subroutine", 0, &link);
    u32 value = 0;
    bal_call(&link, &value);
    report("bal_call", (s64)value, &link);
    return 0;
}
