/* The remote calls of the demo's IOP sound module, shared by the EE side
   and the module: the server's id, its functions and what each one sends. */
#ifndef DEMO_SOUND_CALLS_H
#define DEMO_SOUND_CALLS_H

#define SOUND_SERVER_SID 0x80000D50u

enum {
    kSoundUpload = 1,
    kSoundKeyOn = 2,
    kSoundKeyOff = 3,
    /* An upload carries whole 64-byte DMA blocks, at most this many bytes. */
    kSoundChunkBytes = 2048,
    kSoundVoices = 24
};

/* Sound RAM addresses count 16-bit words. */
struct SoundUploadHeader {
    unsigned int soundAddress;
    unsigned int bytes;
    unsigned int unused[2];
};

struct SoundUpload {
    struct SoundUploadHeader header;
    unsigned char data[kSoundChunkBytes];
};

/* Key on plays the voice from the address at the pitch (4096 plays 48 kHz)
   and the volume (0x3FFF is full); key off reads only the voice. */
struct SoundVoice {
    unsigned int voice;
    unsigned int soundAddress;
    unsigned int pitch;
    unsigned int volume;
};

#endif
