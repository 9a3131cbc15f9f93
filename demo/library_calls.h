/* The library calls the demo makes. The host binds each by name to its own
   replacement; the bodies in library_calls.c only link the program. */
#ifndef DEMO_LIBRARY_CALLS_H
#define DEMO_LIBRARY_CALLS_H

int printf(const char *format, ...);
void *memcpy(void *destination, const void *source, unsigned int count);

int scePadInit(int mode);
int scePadPortOpen(int port, int slot, void *dmaBuffer);
int scePadRead(int port, int slot, unsigned char *data);

/* The SIF client record: the library keeps the bound server in word 9. */
typedef struct {
    unsigned int words[9];
    unsigned int server;
} SifClient;

void sceSifInitRpc(int mode);
int sceSifLoadModule(const char *path, int argumentLength, const char *arguments);
int sceSifBindRpc(SifClient *client, unsigned int server, int mode);
int sceSifCallRpc(SifClient *client, unsigned int function, unsigned int mode, void *send, int sendSize,
                  void *receive, int receiveSize, void (*end)(void *), void *endArgument);

int sceMcInit(void);
int sceMcOpen(int port, int slot, const char *name, int mode);
int sceMcClose(int handle);
int sceMcRead(int handle, void *buffer, int size);
int sceMcWrite(int handle, const void *buffer, int size);
int sceMcMkdir(int port, int slot, const char *name);
int sceMcSync(int mode, int *command, int *result);

#endif
