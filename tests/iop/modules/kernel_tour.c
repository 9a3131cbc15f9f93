// A module that goes through the kernel libraries: it prints, formats into
// memory it allocated, registers the SPU2 DMA interrupt and starts a thread
// that sleeps, waits for a vertical blank and then starts that DMA.

#include "iop_kernel.h"

struct tour_results {
  int stage;
  void* allocated;
  int text_length;
  int interrupts;
  int interrupt_argument;
  char text[32];
};
struct tour_results tour_results;

static int sound_transfer_done(void* argument) {
  tour_results.interrupts++;
  tour_results.interrupt_argument = (int)argument;
  return 1;
}

// Sixteen words to sound memory on DMA channel 4.
static void start_sound_transfer(void) {
  volatile u32* channel = (volatile u32*)0xBF8010C0;
  channel[0] = (u32)tour_results.text;
  channel[1] = 16;
  channel[2] = 0x01000201;
}

static void worker(void* argument) {
  printf("worker: started\n");
  tour_results.stage = (int)argument;
  DelayThread(1000);
  printf("worker: delayed\n");
  tour_results.stage = 2;
  WaitVblankStart();
  puts("worker: vblank");
  tour_results.stage = 3;
  start_sound_transfer();
}

int _start(int length, char* arguments) {
  printf("tour: start %d\n", length);
  char* block = AllocSysMemory(0, 64, 0);
  tour_results.allocated = block;
  strcpy(block, arguments);
  sprintf(tour_results.text, "%s:%d:%x", block, length, 0xBEEF);
  tour_results.text_length = strlen(tour_results.text);
  FreeSysMemory(block);
  RegisterIntrHandler(36, 1, sound_transfer_done, (void*)0x5150);
  EnableIntr(36);
  struct thread_parameters worker_thread = {0, 0, worker, 0x800, 32};
  StartThread(CreateThread(&worker_thread), (void*)1);
  return 2;
}
