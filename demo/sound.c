/* The EE side of the demo's sound: remote calls to the sound module, whose
   server the module's own thread registers once the IOP has run it. */
#include "sound.h"

#include "library_calls.h"
#include "sound_calls.h"

enum {
    kBindTries = 600,
    kSpinPerTry = 2000,
    /* Sound RAM words past the cores' fixed areas. */
    kBankAddress = 0x8000,
    kToneVoice = 0,
    kChirpVoice = 1,
    kBlipVoice = 2,
    kToneVolume = 0x2000,
    kChirpVolume = 0x3000,
    kBlipVolume = 0x3000,
    /* Half a second of tone, a quarter second of quiet, then the chirp of
       0.3 s; half a second after it ends, the blip, which ends by itself. */
    kToneFirstFrame = 1,
    kToneLastFrame = 30,
    kChirpFrame = 45,
    kBlipFrame = 93
};

static const char kModulePath[] = "host0:demo_sound.irx";

static SifClient client __attribute__((aligned(64)));
static struct SoundUpload upload __attribute__((aligned(64)));
static struct SoundVoice voice_call __attribute__((aligned(64)));
static u32 reply[4] __attribute__((aligned(64)));
static s32 sound_ready;

/* The module answers its result in the reply's first word. */
static s32 call(u32 function, void *send, u32 size)
{
    if (sceSifCallRpc(&client, function, 0, send, size, reply, sizeof(reply), 0, 0) < 0) {
        return -1;
    }
    return (s32)reply[0];
}

static void spin(void)
{
    for (volatile u32 count = 0; count < kSpinPerTry; ++count) {
    }
}

static s32 bind_server(void)
{
    for (u32 tries = 0; tries < kBindTries; ++tries) {
        sceSifBindRpc(&client, SOUND_SERVER_SID, 0);
        if (client.server != 0) {
            return 0;
        }
        spin();
    }
    return -1;
}

static s32 send_bank(void)
{
    for (u32 offset = 0; offset < demo_sound_bank_size; offset += kSoundChunkBytes) {
        u32 bytes = demo_sound_bank_size - offset < kSoundChunkBytes ? demo_sound_bank_size - offset : kSoundChunkBytes;
        upload.header.soundAddress = kBankAddress + offset / 2;
        upload.header.bytes = bytes;
        memcpy(upload.data, demo_sound_bank + offset, bytes);
        s32 result = call(kSoundUpload, &upload, sizeof(upload.header) + bytes);
        if (result < 0) {
            return result;
        }
    }
    return 0;
}

s32 sound_start(void)
{
    sceSifInitRpc(0);
    s32 result = sceSifLoadModule(kModulePath, 0, 0);
    if (result < 0) {
        return result;
    }
    result = bind_server();
    if (result == 0) {
        result = send_bank();
    }
    sound_ready = result == 0;
    return result;
}

static void key(u32 function, u32 voice, u32 offset, u32 pitch, u32 volume)
{
    voice_call.voice = voice;
    voice_call.soundAddress = kBankAddress + offset / 2;
    voice_call.pitch = pitch;
    voice_call.volume = volume;
    call(function, &voice_call, sizeof(voice_call));
}

void sound_follow_frame(u32 frame)
{
    if (!sound_ready) {
        return;
    }
    if (frame == kToneFirstFrame) {
        key(kSoundKeyOn, kToneVoice, demo_tone_offset, demo_tone_pitch, kToneVolume);
    } else if (frame == kToneLastFrame) {
        key(kSoundKeyOff, kToneVoice, 0, 0, 0);
    } else if (frame == kChirpFrame) {
        key(kSoundKeyOn, kChirpVoice, demo_chirp_offset, demo_chirp_pitch, kChirpVolume);
    } else if (frame == kBlipFrame) {
        key(kSoundKeyOn, kBlipVoice, demo_blip_offset, demo_blip_pitch, kBlipVolume);
    }
}
