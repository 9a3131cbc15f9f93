/*
 * Declares the memory, text, interrupt, thread and SIF calls that the test modules link against.
 * The C types here fix how each argument is passed, so they must agree with the functions behind
 * them. A module fills in an export table or a set of thread parameters itself and passes its
 * address.
 */
#pragma once
// The kernel library functions of kernel_imports.S, as IOP modules call them.

typedef unsigned int u32;

void* AllocSysMemory(int placement, u32 size, void* address);
int FreeSysMemory(void* block);

// No count is stored, so the closing 0 ends the list. A function's number is its index: in
// export_library.c four unused slots come first, which makes scale_and_add number 4.
struct irx_export_table {
  u32 magic;  // 0x41C00000
  u32 next;
  unsigned short version;
  unsigned short mode;
  char name[8];
  void* functions[];  // ending with 0
};
int RegisterLibraryEntries(struct irx_export_table* table);

int printf(const char* format, ...);
int puts(const char* text);

void* memcpy(void* destination, const void* source, u32 length);
void* memset(void* destination, int value, u32 length);
int sprintf(char* destination, const char* format, ...);
char* strcpy(char* destination, const char* source);
u32 strlen(const char* text);

int RegisterIntrHandler(int line, int mode, int (*handler)(void*), void* argument);
int EnableIntr(int line);

// CreateThread's result goes to StartThread, whose argument reaches entry: kernel_tour.c passes 1
// and its worker stores it as the stage.
struct thread_parameters {
  u32 attributes;
  u32 option;
  void (*entry)(void*);
  u32 stack_size;
  u32 priority;
};
int CreateThread(struct thread_parameters* parameters);
int StartThread(int thread, void* argument);
int DelayThread(u32 microseconds);

int WaitVblankStart(void);

// The server and queue records are the SIF library's; their words are not
// looked at here.
typedef void* (*sif_rpc_function)(int function, void* buffer, int size);
struct sif_serve_data {
  u32 words[17];
};
struct sif_queue_data {
  u32 words[6];
};
int sceSifSendCmd(u32 command, void* packet, int packet_size, void* extra, void* extra_destination, int extra_size);
void sceSifInitRpc(int mode);
void sceSifRegisterRpc(struct sif_serve_data* server, u32 sid, sif_rpc_function function, void* buffer,
                       sif_rpc_function cancel, void* cancel_buffer, struct sif_queue_data* queue);
void sceSifSetRpcQueue(struct sif_queue_data* queue, int thread);
void sceSifRpcLoop(struct sif_queue_data* queue);
