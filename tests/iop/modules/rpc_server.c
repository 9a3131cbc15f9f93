// A module that greets the EE with a SIF command when it starts and serves
// SID 0x80000001 from a thread of its own: each call is answered in the
// server's buffer with the function number, the send size, the first send
// word plus one and the number of calls so far.

#include "iop_kernel.h"

#define RPC_SID 0x80000001
#define GREETING_COMMAND 0x12

static struct sif_serve_data server;
static struct sif_queue_data queue;
static u32 buffer[16];
static int calls;

// The command header the SIF fills in, then one word of the module's own.
static u32 greeting[5] = {0, 0, 0, 0, 0x600DF00D};

static void* serve(int function, void* data, int size) {
  u32* words = data;
  const u32 first = words[0];
  calls++;
  words[0] = function;
  words[1] = size;
  words[2] = first + 1;
  words[3] = calls;
  return 0;
}

static void server_thread(void* argument) {
  (void)argument;
  sceSifSetRpcQueue(&queue, 0);
  sceSifRegisterRpc(&server, RPC_SID, serve, buffer, 0, 0, &queue);
  sceSifRpcLoop(&queue);
}

int _start(int length, char* arguments) {
  (void)length;
  (void)arguments;
  sceSifInitRpc(0);
  sceSifSendCmd(GREETING_COMMAND, greeting, sizeof greeting, 0, 0, 0);
  struct thread_parameters parameters = {0, 0, server_thread, 0x800, 40};
  StartThread(CreateThread(&parameters), 0);
  return 0;
}
