// The demo's IOP sound module: it serves the EE's remote calls from a thread
// of its own, copying ADPCM the EE sends into sound RAM by SPU2 DMA on
// channel 4 and keying core 0's voices on and off.

#include "iop_kernel.h"
#include "sound_calls.h"

typedef unsigned short u16;

#define SPU2_REGISTER(offset) (*(volatile u16*)(0xBF900000 + (offset)))
#define D4_MADR (*(volatile u32*)0xBF8010C0)
#define D4_BCR (*(volatile u32*)0xBF8010C4)
#define D4_CHCR (*(volatile u32*)0xBF8010C8)

// Core 0's registers: an address has its high half first, a voice mask its
// low half.
enum {
  kTransferAddress = 0x1A8,
  kKeyOn = 0x1A0,
  kKeyOff = 0x1A4,
  kMasterVolumeLeft = 0x760,
  kMasterVolumeRight = 0x762,
  kFullVolume = 0x3FFF,
  // A three-sample attack to a held full level, released at once.
  kAttackAndDecay = 0x000F,
  kSustainAndRelease = 0x1F00,
  kDmaWords = 16,
  kDmaFromMemory = 0x01000201,
  kDmaStart = 0x01000000
};

static struct sif_serve_data server;
static struct sif_queue_data queue;
static u32 buffer[(sizeof(struct SoundUpload) + 3) / 4] __attribute__((aligned(64)));

static void write_address(u32 offset, u32 address) {
  SPU2_REGISTER(offset) = (u16)(address >> 16);
  SPU2_REGISTER(offset + 2) = (u16)address;
}

static u32 voice_register(u32 voice, u32 word) { return voice * 16 + word; }
static u32 voice_start(u32 voice) { return 0x1C0 + voice * 12; }

// The voices 0-15 in the first register, 16-23 in the second.
static void write_voice_mask(u32 offset, u32 voice) {
  SPU2_REGISTER(offset) = voice < 16 ? (u16)(1u << voice) : 0;
  SPU2_REGISTER(offset + 2) = voice < 16 ? 0 : (u16)(1u << (voice - 16));
}

static int upload(const struct SoundUpload* request, int size) {
  const u32 bytes = request->header.bytes;
  if (bytes > kSoundChunkBytes || bytes % (kDmaWords * 4) != 0 ||
      (u32)size < sizeof(struct SoundUploadHeader) + bytes) {
    return -1;
  }
  write_address(kTransferAddress, request->header.soundAddress);
  D4_MADR = (u32)request->data;
  D4_BCR = kDmaWords | (bytes / (kDmaWords * 4)) << 16;
  D4_CHCR = kDmaFromMemory;
  while (D4_CHCR & kDmaStart) {
  }
  return 0;
}

static int key_on(const struct SoundVoice* voice) {
  if (voice->voice >= kSoundVoices) return -1;
  SPU2_REGISTER(kMasterVolumeLeft) = kFullVolume;
  SPU2_REGISTER(kMasterVolumeRight) = kFullVolume;
  SPU2_REGISTER(voice_register(voice->voice, 0x0)) = (u16)voice->volume;
  SPU2_REGISTER(voice_register(voice->voice, 0x2)) = (u16)voice->volume;
  SPU2_REGISTER(voice_register(voice->voice, 0x4)) = (u16)voice->pitch;
  SPU2_REGISTER(voice_register(voice->voice, 0x6)) = kAttackAndDecay;
  SPU2_REGISTER(voice_register(voice->voice, 0x8)) = kSustainAndRelease;
  write_address(voice_start(voice->voice), voice->soundAddress);
  write_voice_mask(kKeyOn, voice->voice);
  return 0;
}

static int key_off(const struct SoundVoice* voice) {
  if (voice->voice >= kSoundVoices) return -1;
  write_voice_mask(kKeyOff, voice->voice);
  return 0;
}

// Every call answers its result in the first word of the buffer.
static void* serve(int function, void* data, int size) {
  int result = -1;
  if (function == kSoundUpload && size >= (int)sizeof(struct SoundUploadHeader)) {
    result = upload(data, size);
  } else if (function == kSoundKeyOn && size >= (int)sizeof(struct SoundVoice)) {
    result = key_on(data);
  } else if (function == kSoundKeyOff && size >= (int)sizeof(struct SoundVoice)) {
    result = key_off(data);
  }
  buffer[0] = (u32)result;
  return buffer;
}

static void server_thread(void* argument) {
  (void)argument;
  sceSifSetRpcQueue(&queue, 0);
  sceSifRegisterRpc(&server, SOUND_SERVER_SID, serve, buffer, 0, 0, &queue);
  sceSifRpcLoop(&queue);
}

int _start(int length, char* arguments) {
  (void)length;
  (void)arguments;
  sceSifInitRpc(0);
  struct thread_parameters parameters = {0, 0, server_thread, 0x800, 40};
  StartThread(CreateThread(&parameters), 0);
  return 0;
}
