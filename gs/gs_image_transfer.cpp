/*
 * Carries out GS image transfers from host to local memory, from local memory to host, and within
 * local memory. begin stores the registers and runs the last two kinds at once, a read-back going
 * into a buffer that read then drains. For an upload it only sets the starting position, and one
 * or more write calls supply the pixels. progress_.copied holds the position between those calls,
 * and direction 3 means that no upload is under way, so write ignores its data.
 */
#include "gs/gs_image_transfer.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// A stretch of pixels within one row of the destination rectangle. It may cross page edges;
// storeRun splits it there.
struct UploadRun {
  uint32_t bp;
  uint32_t bw;
  uint32_t x;
  uint32_t y;
  uint32_t count;
  uint32_t firstSource;  // index of the run's first pixel in this call's data
};

// Fetches pixel k from tightly packed host data; memcpy is used because the data may not be
// aligned.
template <GSPixelStorage Storage>
uint32_t hostPixel(const uint8_t* data, uint32_t k) {
  if constexpr (Storage == GSPixelStorage::Word) {
    uint32_t v;
    std::memcpy(&v, data + size_t{k} * 4, 4);
    return v;
  } else if constexpr (Storage == GSPixelStorage::Word24) {
    const uint8_t* p = data + size_t{k} * 3;
    return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
  } else if constexpr (Storage == GSPixelStorage::Half) {
    uint16_t v;
    std::memcpy(&v, data + size_t{k} * 2, 2);
    return v;
  } else if constexpr (Storage == GSPixelStorage::Byte || Storage == GSPixelStorage::TopByte) {
    return data[k];
  } else {
    // Two pixels share a byte, the even one in the low nibble: k = 5 reads the high nibble of byte
    // 2.
    return (data[k >> 1] >> ((k & 1) * 4)) & 0xFu;
  }
}

// Eight 32-bit pixels from a multiple of 8 lie as four word pairs 16 bytes apart.
bool isWordPairGroup(const uint16_t* row, uint32_t column) {
  const uint32_t a = row[column];
  return row[column + 1] == a + 1 && row[column + 2] == a + 4 && row[column + 3] == a + 5 &&
         row[column + 4] == a + 8 && row[column + 5] == a + 9 && row[column + 6] == a + 12 &&
         row[column + 7] == a + 13;
}

template <GSPixelStorage Storage>
void storeRun(uint8_t* vram, uint32_t psm, const UploadRun& run, const uint8_t* data) {
  const GSFormatLayout& layout = gsFormatLayout(psm);
  // Twice the byte size is the memory counted in nibbles, and the shift turns that into units of
  // this format. Using the result as a wrap mask relies on the unit count being a power of two.
  const uint32_t unitMask = ((kGSLocalMemoryBytes * 2) >> layout.unitShift) - 1;
  uint32_t done = 0;
  while (done < run.count) {
    const uint32_t x = run.x + done;
    const uint32_t column = x % layout.pageWidth;
    const uint32_t length = std::min(run.count - done, layout.pageWidth - column);
    const GSRowAddress address = gsPixelRowAddress(psm, run.bp, run.bw, x, run.y);
    const uint32_t firstSource = run.firstSource + done;
    auto storePixel = [&](uint32_t i) {
      gsWriteUnit(vram, Storage, address.base + address.row[column + i], hostPixel<Storage>(data, firstSource + i));
    };
    uint32_t i = 0;
    if constexpr (Storage == GSPixelStorage::Word) {
      // The grouped copy needs a column that is a multiple of 8, so pixels before it go singly.
      // From column 5 with length 30, 3 pixels go singly, then three groups of 8, then the last 3
      // singly.
      for (; i < length && (column + i) % 8 != 0; ++i) {
        storePixel(i);
      }
      for (; i + 8 <= length; i += 8) {
        // The layout is checked, not assumed. A group that does not fit ends this loop, and the
        // pixel loop below stores the rest.
        if (!isWordPairGroup(address.row, column + i)) {
          break;
        }
        uint8_t* target = vram + size_t{(address.base + address.row[column + i]) & unitMask} * 4;
        const uint8_t* source = data + size_t{firstSource + i} * 4;
        for (uint32_t pair = 0; pair < 4; ++pair) {
          // Source pairs are 8 bytes apart and target pairs 16; the bytes between target pairs
          // belong to other pixels and stay untouched.
          std::memcpy(target + pair * 16, source + pair * 8, 8);
        }
      }
    }
    for (; i < length; ++i) {
      storePixel(i);
    }
    done += length;
  }
}

using RunStorer = void (*)(uint8_t* vram, uint32_t psm, const UploadRun& run, const uint8_t* data);

// Chosen once per write call, so no format test is repeated for each pixel. The null result for an
// unsupported format makes write return before it changes anything.
RunStorer runStorerFor(GSPixelStorage storage) {
  switch (storage) {
    case GSPixelStorage::Word: return &storeRun<GSPixelStorage::Word>;
    case GSPixelStorage::Word24: return &storeRun<GSPixelStorage::Word24>;
    case GSPixelStorage::Half: return &storeRun<GSPixelStorage::Half>;
    case GSPixelStorage::Byte: return &storeRun<GSPixelStorage::Byte>;
    case GSPixelStorage::Nibble: return &storeRun<GSPixelStorage::Nibble>;
    case GSPixelStorage::TopByte: return &storeRun<GSPixelStorage::TopByte>;
    case GSPixelStorage::TopNibbleLo: return &storeRun<GSPixelStorage::TopNibbleLo>;
    case GSPixelStorage::TopNibbleHi: return &storeRun<GSPixelStorage::TopNibbleHi>;
    case GSPixelStorage::Unsupported: break;
  }
  return nullptr;
}

// In a page-aligned PSMT8 or PSMT4 buffer of even width, 4 rows of 16 (PSMT8)
// or 32 (PSMT4) pixels starting on a multiple of that width and of 4 rows fill
// one 64-byte column of a block, so they are assembled and stored at once.
struct ColumnLayout {
  uint32_t groupWidth;
  uint8_t offset[2][4][32];  // [column parity][row][pixel] -> unit within the column

  // Takes the table from the normal address function: rows 0..3 give parity 0 and rows 4..7 parity
  // 1, as neighbouring columns of a block can be swizzled differently. The remainder keeps the
  // position inside one column, at most 127, so it fits a byte.
  explicit ColumnLayout(uint8_t psm) : groupWidth(psm == gs_psm::T8 ? 16 : 32), offset{} {
    const uint32_t unitsPerColumn = psm == gs_psm::T8 ? 64 : 128;
    for (uint32_t parity = 0; parity < 2; ++parity) {
      for (uint32_t row = 0; row < 4; ++row) {
        const GSRowAddress address = gsPixelRowAddress(psm, 0, 2, 0, parity * 4 + row);
        for (uint32_t x = 0; x < groupWidth; ++x) {
          offset[parity][row][x] = static_cast<uint8_t>(address.row[x] % unitsPerColumn);
        }
      }
    }
  }
};

const ColumnLayout* columnLayoutFor(const GSTransferRegs& regs) {
  static const ColumnLayout t8(gs_psm::T8);
  static const ColumnLayout t4(gs_psm::T4);
  const ColumnLayout* layout = regs.dpsm == gs_psm::T8 ? &t8 : regs.dpsm == gs_psm::T4 ? &t4 : nullptr;
  // Columns are stored whole without reading the old bytes, so a rectangle that covers part of a
  // column must be refused here, or its neighbours would be overwritten. For PSMT8, dsax 16 with
  // rrw 48 meets the horizontal rule; dsax 8 does not.
  if (layout == nullptr || regs.dbp % 32 != 0 || regs.dbw < 2 || regs.dbw % 2 != 0 ||
      regs.rrw < layout->groupWidth || regs.rrw % layout->groupWidth != 0 || regs.dsax % layout->groupWidth != 0) {
    return nullptr;
  }
  return layout;
}

// Four whole rows starting at row y (a multiple of 4); firstPixel indexes this call's data.
void storeColumnRows(uint8_t* vram, const GSTransferRegs& regs, const ColumnLayout& layout, uint32_t y,
                     const uint8_t* data, uint32_t firstPixel) {
  const bool nibbles = regs.dpsm == gs_psm::T4;
  // Rows 0..3 have parity 0, rows 4..7 parity 1, rows 8..11 parity 0 again.
  const uint32_t parity = (y >> 2) & 1;
  for (uint32_t group = 0; group < regs.rrw; group += layout.groupWidth) {
    const uint32_t x = regs.dsax + group;
    const GSRowAddress address = gsPixelRowAddress(regs.dpsm, regs.dbp, regs.dbw, x, y);
    const uint32_t unit = address.base + address.row[x % address.width];
    // The first pixel need not be the column's first unit, so its byte address is wrapped to
    // memory and rounded down to 64. PSMT8 unit 300 gives 256; PSMT4 unit 300 is byte 150 and
    // gives 128.
    const uint32_t columnStart = (nibbles ? unit >> 1 : unit) & (kGSLocalMemoryBytes - 1) & ~63u;
    uint8_t column[64] = {};
    for (uint32_t row = 0; row < 4; ++row) {
      // Rows follow each other in the host data rrw pixels apart. With rrw 64, row 2 of the group
      // at 32 starts 160 pixels after firstPixel.
      const uint32_t rowPixel = firstPixel + row * regs.rrw + group;
      const uint8_t* offsets = layout.offset[parity][row];
      if (nibbles) {
        for (uint32_t i = 0; i < 32; ++i) {
          const uint32_t value = (data[(rowPixel + i) >> 1] >> (((rowPixel + i) & 1) * 4)) & 0xFu;
          // Two pixels are merged into each byte, which is why column must start zeroed.
          column[offsets[i] >> 1] = static_cast<uint8_t>(column[offsets[i] >> 1] | (value << ((offsets[i] & 1) * 4)));
        }
      } else {
        for (uint32_t i = 0; i < 16; ++i) {
          column[offsets[i]] = data[rowPixel + i];
        }
      }
    }
    std::memcpy(vram + columnStart, column, sizeof(column));
  }
}

// Whole pixels of this call: bytes past the last whole pixel, or past what the
// rectangle still needs, are dropped.
uint32_t pixelsInCall(uint32_t hostBits, uint32_t size, uint32_t remaining) {
  switch (hostBits) {
    case 32: return std::min(remaining, size / 4);
    case 24: return std::min(remaining, size / 3);
    case 16: return std::min(remaining, size / 2);
    case 8: return std::min(remaining, size);
    // Two pixels per byte, with an odd last pixel taking a byte of its own. With 5 pixels
    // remaining, 2 bytes give 4 pixels and 3 bytes give 5, the spare nibble being ignored. The
    // 64-bit sum cannot overflow.
    default: return size < (uint64_t{remaining} + 1) / 2 ? size * 2 : remaining;
  }
}

// The lowest byte goes first: 0x123456 in 3 bytes becomes 56 34 12.
void appendLittleEndian(std::vector<uint8_t>& out, uint32_t value, uint32_t bytes) {
  for (uint32_t b = 0; b < bytes; ++b) {
    out.push_back(static_cast<uint8_t>(value >> (8 * b)));
  }
}

}  // namespace

void GSImageTransfer::reset() {
  regs_ = GSTransferRegs{};
  regs_.trxdir = 3;
  progress_ = GSTransferStatus{};
  progress_.direction = 3;
  readback_.clear();
  // clear alone keeps the capacity; this asks for the memory of a large read-back to be released.
  readback_.shrink_to_fit();
  readPosition_ = 0;
}

void GSImageTransfer::restore(const GSTransferRegs& regs, const GSTransferStatus& progress,
                              std::vector<uint8_t> readback, uint64_t readPosition) {
  regs_ = regs;
  progress_ = progress;
  readback_ = std::move(readback);
  // Must follow the move, as the limit is the size of the restored buffer. It keeps the
  // subtraction below from wrapping, and pending is recomputed instead of taken from progress.
  readPosition_ = std::min<uint64_t>(readPosition, readback_.size());
  progress_.pending = readback_.size() - readPosition_;
}

void GSImageTransfer::begin(uint8_t* vram, const GSTransferRegs& regs, GSDirtySets& dirty) {
  regs_ = regs;
  progress_.x = regs.dsax;
  progress_.y = regs.dsay;
  progress_.total = uint32_t{regs.rrw} * regs.rrh;
  progress_.copied = 0;
  progress_.direction = regs.trxdir;
  progress_.pending = 0;
  if (regs.trxdir == 1) {
    // Bytes still unread from an earlier read-back are dropped.
    readback_.clear();
    readPosition_ = 0;
    if (vram != nullptr) {
      copyLocalToHost(vram);
    }
  } else if (regs.trxdir == 2 && vram != nullptr) {
    copyLocalToLocal(vram, dirty);
  }
}

void GSImageTransfer::write(uint8_t* vram, const uint8_t* data, uint32_t size, GSDirtySets& dirty) {
  if (data == nullptr || size == 0 || vram == nullptr) {
    return;
  }
  // The zero checks also protect the divisions by rrw below. A finished upload has direction 3, so
  // surplus data ends here.
  if (progress_.direction != 0 || regs_.rrw == 0 || regs_.rrh == 0 || progress_.total == 0) {
    return;
  }
  const GSFormatLayout& layout = gsFormatLayout(regs_.dpsm);
  const RunStorer storer = runStorerFor(layout.storage);
  if (storer == nullptr) {
    return;
  }
  const uint32_t copied = progress_.copied;
  const uint32_t n = pixelsInCall(layout.hostBits, size, progress_.total - copied);
  if (n == 0) {
    return;
  }
  const uint32_t rrw = regs_.rrw;
  const uint32_t bw = std::max<uint32_t>(regs_.dbw, 1);
  const uint32_t firstRow = regs_.dsay + copied / rrw;
  const uint32_t lastRow = regs_.dsay + (copied + n - 1) / rrw;
  // Data within one row marks just its own pixels; otherwise full-width rows are marked. With rrw
  // 10, 7 pixels copied and 8 new ones, two rows of 10 are marked.
  if (firstRow == lastRow) {
    dirty.markRect(regs_.dpsm, regs_.dbp, bw, regs_.dsax + copied % rrw, firstRow, n, 1);
  } else {
    dirty.markRect(regs_.dpsm, regs_.dbp, bw, regs_.dsax, firstRow, rrw, lastRow - firstRow + 1);
  }

  uint32_t done = 0;
  if (const ColumnLayout* columns = columnLayoutFor(regs_)) {
    // Needs four complete rows, starting at a row's first pixel on a multiple of 4 rows. Each pass
    // keeps the last two conditions true, so a call that starts out of step goes entirely through
    // the loop below. With rrw 128 and 10 rows from row 0, two passes store 8 rows and leave 2.
    while (n - done >= 4u * rrw && (copied + done) % rrw == 0 && (regs_.dsay + (copied + done) / rrw) % 4 == 0) {
      storeColumnRows(vram, regs_, *columns, regs_.dsay + (copied + done) / rrw, data, done);
      done += 4 * rrw;
    }
  }
  while (done < n) {
    const uint32_t pixel = copied + done;
    const uint32_t column = pixel % rrw;
    // A run ends at the rectangle's edge. With rrw 100, 250 pixels copied and 120 new ones, the
    // runs are 50 pixels from column 50 of row 2 and 70 from column 0 of row 3.
    const uint32_t count = std::min(rrw - column, n - done);
    const UploadRun run{regs_.dbp, bw, regs_.dsax + column, regs_.dsay + pixel / rrw, count, done};
    storer(vram, regs_.dpsm, run, data);
    done += count;
  }

  progress_.copied = copied + n;
  if (progress_.copied < progress_.total) {
    progress_.x = regs_.dsax + progress_.copied % rrw;
    progress_.y = regs_.dsay + progress_.copied / rrw;
  } else {
    progress_.direction = 3;
    progress_.total = 0;
  }
}

void GSImageTransfer::copyLocalToHost(const uint8_t* vram) {
  const GSFormatLayout& layout = gsFormatLayout(regs_.spsm);
  const uint32_t bits = layout.hostBits;
  const uint32_t width = regs_.rrw;
  const uint32_t pixels = width * regs_.rrh;
  const uint32_t bw = std::max<uint32_t>(regs_.sbw, 1);
  const GSPixelReader reader = gsPixelReaderFor(regs_.spsm);
  // Rounds up to whole bytes: 5 pixels of 4 bits need 3. The 64-bit product avoids overflow.
  readback_.reserve((uint64_t{bits} * pixels + 7) / 8);
  for (uint32_t i = 0; i < pixels; ++i) {
    const uint32_t value = reader(vram, regs_.sbp, bw, regs_.ssax + i % width, regs_.ssay + i / width);
    if (bits == 4) {
      // An even pixel opens a new byte and the next one fills its high nibble, the order hostPixel
      // reads. After an odd count the last high nibble stays 0.
      if ((i & 1) == 0) {
        readback_.push_back(static_cast<uint8_t>(value & 0xFu));
      } else {
        readback_.back() = static_cast<uint8_t>(readback_.back() | ((value & 0xFu) << 4));
      }
    } else {
      appendLittleEndian(readback_, value, bits / 8);
    }
  }
  progress_.copied = pixels;
  progress_.pending = readback_.size();
}

void GSImageTransfer::copyLocalToLocal(uint8_t* vram, GSDirtySets& dirty) {
  const uint32_t width = regs_.rrw;
  const uint32_t height = regs_.rrh;
  const uint32_t pixels = width * height;
  if (pixels != 0) {
    const uint32_t sbw = std::max<uint32_t>(regs_.sbw, 1);
    const uint32_t dbw = std::max<uint32_t>(regs_.dbw, 1);
    const GSPixelReader reader = gsPixelReaderFor(regs_.spsm);
    const GSPixelWriter writer = gsPixelWriterFor(regs_.dpsm);
    dirty.markRect(regs_.dpsm, regs_.dbp, dbw, regs_.dsax, regs_.dsay, width, height);
    for (uint32_t i = 0; i < pixels; ++i) {
      uint32_t x = i % width;
      uint32_t y = i / width;
      // DIR changes the order of the copy, not where a pixel lands, since x and y serve both
      // sides. This matters when the areas overlap: moving ABCD one pixel right from left to right
      // would give AAAA, while going from right to left keeps ABCD.
      if ((regs_.dir & 2) != 0) {
        x = width - 1 - x;
      }
      if ((regs_.dir & 1) != 0) {
        y = height - 1 - y;
      }
      const uint32_t value = reader(vram, regs_.sbp, sbw, regs_.ssax + x, regs_.ssay + y);
      writer(vram, regs_.dbp, dbw, regs_.dsax + x, regs_.dsay + y, value);
      dirty.markPixel(regs_.dpsm, regs_.dbp, dbw, regs_.dsax + x, regs_.dsay + y);
    }
    progress_.copied = pixels;
  }
  progress_.direction = 3;
}

uint32_t GSImageTransfer::read(uint8_t* out, uint32_t maxBytes) {
  if (out == nullptr || maxBytes == 0 || readPosition_ >= readback_.size()) {
    return 0;
  }
  const uint64_t available = readback_.size() - readPosition_;
  // The result is limited by maxBytes, so the cast loses nothing. With 100 bytes waiting, calls
  // asking for 64 return 64, 36 and then 0.
  const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(available, maxBytes));
  std::memcpy(out, readback_.data() + readPosition_, count);
  readPosition_ += count;
  progress_.pending = readback_.size() - readPosition_;
  return count;
}

GSTransferStatus GSImageTransfer::status() const {
  GSTransferStatus status = progress_;
  // Computed from the buffer, so it agrees with what read can still deliver.
  status.pending = readPosition_ < readback_.size() ? readback_.size() - readPosition_ : 0;
  return status;
}
