#include "ecufile/EcuRecords.h"

#include <cstring>
#include <numeric>
#include <optional>
#include <string_view>

#include "ecufile/ImageCompression.h"
#include "ecufile/RecordScrambler.h"
#include "platform/Clock.h"

namespace quorix {

namespace {

constexpr std::string_view kMagicVq = "VQ  ";
constexpr std::string_view kMagicCmd = "CMD ";
constexpr std::size_t kSeedsSize = 8;

std::uint16_t Get16(std::span<const std::uint8_t> f, std::uint64_t at) {
  return static_cast<std::uint16_t>(f[at] | (f[at + 1] << 8));
}

std::uint32_t Get32(std::span<const std::uint8_t> f, std::uint64_t at) {
  return static_cast<std::uint32_t>(f[at]) | (static_cast<std::uint32_t>(f[at + 1]) << 8) |
         (static_cast<std::uint32_t>(f[at + 2]) << 16) | (static_cast<std::uint32_t>(f[at + 3]) << 24);
}

void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

bool MagicAt(std::span<const std::uint8_t> f, std::uint64_t at, std::string_view magic) {
  return at + magic.size() <= f.size() && std::memcmp(f.data() + at, magic.data(), magic.size()) == 0;
}

std::uint32_t ByteSum(std::span<const std::uint8_t> bytes) {
  return std::accumulate(bytes.begin(), bytes.end(), std::uint32_t{0});
}

struct RecordHeader {
  std::uint64_t offset = 0;
  bool cmd = false;
  std::uint16_t type = 0;
  std::uint16_t mode = 0;
  std::uint32_t dataLength = 0;
  std::uint32_t payloadLength = 0;
  std::uint32_t byteSum = 0;
};

// The walk: from offset 0, skip records of other types by their payloadLength while every record
// starts with "VQ  " or "CMD ". Offsets are 64-bit, so no payloadLength can wrap them back into
// the file, and a header is only read when all 20 of its bytes are there.
std::optional<RecordHeader> FindRecord(std::span<const std::uint8_t> file, std::uint16_t type) {
  std::uint64_t offset = 0;
  for (;;) {
    const bool cmd = MagicAt(file, offset, kMagicCmd);
    if (!cmd && !MagicAt(file, offset, kMagicVq)) return std::nullopt;
    if (offset + kRecordHeaderSize > file.size()) return std::nullopt;
    const std::uint32_t payloadLength = Get32(file, offset + 12);
    if (Get16(file, offset + 4) == type) {
      return RecordHeader{offset,           cmd, type, Get16(file, offset + 6), Get32(file, offset + 8),
                          payloadLength, Get32(file, offset + 16)};
    }
    offset += kRecordHeaderSize + std::uint64_t{payloadLength};
  }
}

// The bytes [at, at + length) when they lie inside the file.
std::optional<std::span<const std::uint8_t>> Slice(std::span<const std::uint8_t> file, std::uint64_t at,
                                                   std::uint64_t length) {
  if (at > file.size() || length > file.size() - at) return std::nullopt;
  return file.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(length));
}

}  // namespace

bool WriteRecord(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> data, std::uint16_t mode,
                 std::uint16_t type, Clock& clock) {
  if (mode != rmPlain && mode != rmScrambled) return false;
  // The record data is prepared apart from `out`, which may hold the caller's data and move
  // when it grows.
  std::vector<std::uint8_t> recordData;
  if (type != rtInfo) {
    if (!CompressImage(data, recordData)) return false;
  } else {
    recordData.assign(data.begin(), data.end());
  }
  data = recordData;
  const std::uint64_t payloadLength = data.size() + (mode == rmScrambled ? kSeedsSize : 0);
  if (payloadLength > 0xFFFFFFFFu) return false;

  const std::uint32_t seed1 = clock.TickCount();
  const std::uint32_t byteSum = ByteSum(data);
  const std::size_t start = out.size();
  out.resize(start + kRecordHeaderSize + static_cast<std::size_t>(payloadLength));
  std::uint8_t* header = out.data() + start;
  std::memcpy(header, kMagicVq.data(), kMagicVq.size());
  Put16(header + 4, type);
  Put16(header + 6, mode);
  Put32(header + 8, mode == rmScrambled ? static_cast<std::uint32_t>(data.size()) : 0);
  Put32(header + 12, static_cast<std::uint32_t>(payloadLength));
  Put32(header + 16, byteSum);
  std::uint8_t* payload = header + kRecordHeaderSize;
  if (mode == rmPlain) {
    std::copy(data.begin(), data.end(), payload);
    return true;
  }
  // The two seeds must differ in time, hence the pause.
  clock.Sleep(10);
  const std::uint32_t seed2 = clock.TickCount();
  Put32(payload, seed1);
  Put32(payload + 4, seed2);
  std::copy(data.begin(), data.end(), payload + kSeedsSize);
  RecordScrambler(seed1).Scramble({payload + kSeedsSize, data.size()}, seed2);
  return true;
}

RecordStatus ReadRecordStatus(std::span<const std::uint8_t> file, std::uint16_t type,
                              std::vector<std::uint8_t>& out) {
  out.clear();
  const auto header = FindRecord(file, type);
  if (!header) return RecordStatus::NotFound;
  const std::uint64_t payload = header->offset + kRecordHeaderSize;

  if (header->mode == rmPlain) {
    const auto data = Slice(file, payload, header->payloadLength);
    if (!data) return RecordStatus::Truncated;
    out.assign(data->begin(), data->end());
  } else if (header->mode == rmScrambled) {
    const auto seeds = Slice(file, payload, kSeedsSize);
    const auto data = Slice(file, payload + kSeedsSize, header->dataLength);
    if (!seeds || !data) return RecordStatus::Truncated;
    out.assign(data->begin(), data->end());
    RecordScrambler(Get32(*seeds, 0)).Unscramble(out, Get32(*seeds, 4));
  } else {
    return RecordStatus::UnknownMode;
  }

  const bool sumOk = ByteSum(out) == header->byteSum;
  if (!header->cmd && header->type != rtInfo) {
    std::vector<std::uint8_t> image;
    const bool inflated = DecompressImage(out, image);
    out = std::move(image);
    if (!inflated) return RecordStatus::BadStream;
  }
  return sumOk ? RecordStatus::Ok : RecordStatus::BadByteSum;
}

bool ReadRecord(std::span<const std::uint8_t> file, std::uint16_t type, std::vector<std::uint8_t>& out) {
  return ReadRecordStatus(file, type, out) == RecordStatus::Ok;
}

bool RecordExists(std::span<const std::uint8_t> file, std::uint16_t type) {
  return FindRecord(file, type).has_value();
}

bool CopyBeforeInfo(std::span<const std::uint8_t> file, std::vector<std::uint8_t>& out) {
  out.clear();
  const auto header = FindRecord(file, rtInfo);
  if (!header) return false;
  out.assign(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(header->offset));
  return true;
}

}  // namespace quorix
