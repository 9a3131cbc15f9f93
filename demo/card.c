/* The count lies in one small file of its own folder. A save writes the
   whole file anew; the card layer replaces the old file in one step when
   the file is closed, so a run stopped at any moment leaves either count. */
#include "card.h"

#include "library_calls.h"

enum {
    kOpenRead = 0x1,
    kOpenWrite = 0x2,
    kOpenCreate = 0x200,
    kOpenTruncate = 0x400,
    kNoEntry = -4,
    kRecordMagic = 0x4D415246 /* "FRAM" */
};

static const char kFolder[] = "/HALVORSUND-DEMO";
static const char kFile[] = "/HALVORSUND-DEMO/FRAMES";

typedef struct {
    u32 magic;
    u32 frames;
    u32 check;
    u32 reserved;
} FrameRecord;

static s32 folder_made;

/* Waits for the command just issued and answers its result. */
static s32 card_result(void)
{
    s32 command = 0;
    s32 result = 0;
    sceMcSync(0, &command, &result);
    return result;
}

static u32 check_of(const FrameRecord *record)
{
    return ~(record->magic ^ record->frames);
}

void card_open(void)
{
    sceMcInit();
}

CardReadOutcome card_read_frames(u32 *frames)
{
    FrameRecord record __attribute__((aligned(16))) = {0};
    sceMcOpen(0, 0, kFile, kOpenRead);
    s32 handle = card_result();
    if (handle < 0) {
        return handle == kNoEntry ? kCardNoCount : kCardCountUnreadable;
    }
    sceMcRead(handle, &record, sizeof(record));
    s32 read = card_result();
    sceMcClose(handle);
    card_result();
    if (read != (s32)sizeof(record) || record.magic != kRecordMagic || record.check != check_of(&record)) {
        return kCardCountUnreadable;
    }
    *frames = record.frames;
    return kCardCountRead;
}

s32 card_save_frames(u32 frames)
{
    if (!folder_made) {
        sceMcMkdir(0, 0, kFolder);
        s32 made = card_result();
        if (made < 0) {
            return made;
        }
        folder_made = 1;
    }
    FrameRecord record __attribute__((aligned(16))) = {kRecordMagic, frames, 0, 0};
    record.check = check_of(&record);
    sceMcOpen(0, 0, kFile, kOpenWrite | kOpenCreate | kOpenTruncate);
    s32 handle = card_result();
    if (handle < 0) {
        return handle;
    }
    sceMcWrite(handle, &record, sizeof(record));
    s32 written = card_result();
    sceMcClose(handle);
    s32 closed = card_result();
    return written < 0 ? written : closed;
}
