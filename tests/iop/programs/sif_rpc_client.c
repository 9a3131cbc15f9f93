/* Talks to the IOP module rpc_server.irx the way the game talks to its IOP
 * modules: a handler for the module's greeting command, the module load, a
 * bind that waits for the module's thread to register its server, and one
 * blocking and one no-wait call with an end function whose parameter is the
 * semaphore the call signals. The SIF calls are bound to their host
 * replacements by name, so the bodies below never run. */
#include "ee_kernel.h"

enum {
    kSid = 0x80000001,
    kGreetingCommand = 0x12,
    kNoWait = 1,
    kBindTries = 200,
    kSpinPerTry = 2000
};

typedef struct {
    u32 words[10]; /* +36: the server record the client is bound to */
} SifClientData;

__attribute__((weak, noinline)) void sceSifInitRpc(s32 mode) { (void)mode; }
__attribute__((weak, noinline)) s32 sceSifAddCmdHandler(u32 command, void (*handler)(void *, void *), void *data)
{
    (void)command;
    (void)handler;
    (void)data;
    return -1;
}
__attribute__((weak, noinline)) s32 sceSifLoadModule(const char *path, s32 length, const char *arguments)
{
    (void)path;
    (void)length;
    (void)arguments;
    return -1;
}
__attribute__((weak, noinline)) s32 sceSifBindRpc(SifClientData *client, u32 sid, s32 mode)
{
    (void)client;
    (void)sid;
    (void)mode;
    return -1;
}
__attribute__((weak, noinline)) s32 sceSifCallRpc(SifClientData *client, u32 function, u32 mode, void *send,
                                                  s32 sendSize, void *receive, s32 receiveSize,
                                                  void (*end)(void *), void *endParameter)
{
    (void)client;
    (void)function;
    (void)mode;
    (void)send;
    (void)sendSize;
    (void)receive;
    (void)receiveSize;
    (void)end;
    (void)endParameter;
    return -1;
}

SifClientData client __attribute__((aligned(64)));
u32 sendWords[4] __attribute__((aligned(64))) = {0x1111, 0x2222, 0x3333, 0x4444};
u32 greetingData;

/* What the program saw, for the test to read. */
struct {
    s32 moduleId;
    s32 bindTries;
    u32 server;
    s32 callResults[2];
    u32 replies[2][4];
    s32 polls[2][2]; /* two PollSema after each call: one signal, then none */
    s32 endCalls;
    u32 endArguments[2];
    s32 greetings;
    u32 greeting[5];
    u32 greetingData;
} results;

static void endFunction(void *parameter)
{
    if (results.endCalls < 2)
        results.endArguments[results.endCalls] = (u32)parameter;
    results.endCalls++;
}

static void greetingHandler(void *packet, void *data)
{
    const u32 *words = (const u32 *)packet;
    u32 i;
    for (i = 0; i < 5; ++i)
        results.greeting[i] = words[i];
    results.greetingData = *(u32 *)data;
    results.greetings++;
}

static void spin(void)
{
    volatile u32 count = 0;
    while (count < kSpinPerTry)
        count++;
}

int main(void)
{
    SemaParam semaphore = {0, 8, 0, 0, 0, 0};
    s32 sema;
    s32 call;

    greetingData = 0xDA7A;
    sceSifInitRpc(0);
    sceSifAddCmdHandler(kGreetingCommand, greetingHandler, &greetingData);
    results.moduleId = sceSifLoadModule("host0:rpc_server.irx", 0, 0);
    for (results.bindTries = 1; results.bindTries <= kBindTries; ++results.bindTries) {
        sceSifBindRpc(&client, kSid, 0);
        if (client.words[9] != 0)
            break;
        spin();
    }
    results.server = client.words[9];
    sema = CreateSema(&semaphore);
    for (call = 0; call < 2; ++call) {
        results.callResults[call] = sceSifCallRpc(&client, (u32)call + 1, call == 1 ? kNoWait : 0, sendWords,
                                                  sizeof sendWords, results.replies[call],
                                                  sizeof results.replies[call], endFunction, (void *)sema);
        results.polls[call][0] = PollSema(sema);
        results.polls[call][1] = PollSema(sema);
    }
    while (results.greetings == 0)
        spin();
    return 0;
}
