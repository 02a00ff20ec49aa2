// The section reader: the command stream laid out in MfdSectionReader.h.
#include "mfd/MfdSectionReader.h"

#include <cstring>

#include "state/EcfState.h"
#include "format/ModelFeatures.h"
#include "format/ModuleGlobals.h"
#include "format/VirtualPrinter.h"
#include "mfd/MfdMemory.h"
#include "coders/RleCoder.h"

namespace {

constexpr u8 kDatedCode = 0xC0;        // power restored, with the printer's date
constexpr u8 kAfterZCode = 0xB4;       // counts from the last Z reduction
constexpr u8 kItemCode = 0xB0;
constexpr u8 kAmountsCode = 0xB1;
constexpr u16 kDefaultQuantity = 10000;  // 1.0000
const Int96 kPackedAmountFactor(100000);          // v x 100,000 / 1,000,000 x 100 = v / 10 x 100
const Int96 kThirdAmountDivisor(100000000);       // x 10,000 / 100,000,000 = / 10,000
const Int96 kThirdAmountLimit(10000);

// Bits of each selector of the field forms.
constexpr u8 kLengthBits[4] = {0, 6, 8, 10};
constexpr u8 kDeltaBits[4] = {6, 11, 16, 32};
constexpr u8 kLength16Bits[4] = {2, 6, 8, 16};
constexpr u8 kQuantityBits[4] = {10, 14, 17, 24};

bool IsSpace(u8 c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// One "%d" of the date text as scanf reads it (leading white space, digits),
// limited to values that some field can hold; false without a digit.
bool ScanNumber(const u8* text, u16 length, u16* at, u32* value) {
  while (*at < length && IsSpace(text[*at])) ++*at;
  u32 v = 0;
  u16 digits = 0;
  while (*at < length && text[*at] >= '0' && text[*at] <= '9') {
    v = v * 10 + static_cast<u32>(text[*at] - '0');
    if (v > 99999) return false;
    ++*at;
    ++digits;
  }
  *value = v;
  return digits != 0;
}

bool ScanLiteral(const u8* text, u16 length, u16* at, u8 literal) {
  if (*at >= length || text[*at] != literal) return false;
  ++*at;
  return true;
}

// "%d/%d/%d %d:%d:%d": day, month, full year, hour, minute, second. The text
// ends at its first 0 byte or at length. False unless the six numbers name
// a real date and time of day.
bool ParseDateText(const u8* text, u16 length, EcfTime* moment) {
  const void* zero = std::memchr(text, 0, length);
  if (zero != nullptr) length = static_cast<u16>(static_cast<const u8*>(zero) - text);
  u32 v[6] = {};
  u16 at = 0;
  const u8 separators[5] = {'/', '/', ' ', ':', ':'};
  for (u32 i = 0; i < 6; ++i) {
    if (i > 0) {
      if (separators[i - 1] == ' ') {
        while (at < length && IsSpace(text[at])) ++at;
      } else if (!ScanLiteral(text, length, &at, separators[i - 1])) {
        return false;
      }
    }
    if (!ScanNumber(text, length, &at, &v[i])) return false;
  }
  if (v[0] > 31 || v[1] > 12 || v[2] > 9999 || v[3] > 23 || v[4] > 59 || v[5] > 59) return false;
  PackedDateTime packed{};
  packed.Set(static_cast<u8>(v[5]), static_cast<u8>(v[4]), static_cast<u8>(v[3]), static_cast<u8>(v[0]), 0,
             static_cast<u8>(v[1]), static_cast<u16>(v[2]));
  if (!packed.IsValid()) return false;
  *moment = EcfTime(packed);
  return true;
}

// The state's model (20 characters) and firmware release (6) as texts.
struct ModelTexts {
  char model[21];
  char firmware[7];
};

ModelTexts ModelTextsOf(const EcfState& state) {
  ModelTexts texts{};
  std::memcpy(texts.model, state.identification.model, 20);
  std::memcpy(texts.firmware, state.firmwareVersion, 6);
  return texts;
}

// The item tail's rule: the dump's own model, with an empty firmware text.
bool DumpHasConv2907() { return DumpModelHasFeature(ModelFeature::kConv2907, ""); }

void PutAmount(CommandRecord* record, u16 offset, const Int96& amount) {
  std::memcpy(record->command + offset, &amount, sizeof amount);
}

}  // namespace

u32 MfdMemory::ReadNextCommand(CommandRecord* record) {
  if (sectionReader_ == nullptr) return kStreamEndOfData;
  return sectionReader_->ReadNextCommand(record);
}

MfdSectionReader::MfdSectionReader(MfdMemory* memory, EcfState* state) { Init(memory, state); }

MfdSectionReader::~MfdSectionReader() { CloseStream(); }

void MfdSectionReader::Init(MfdMemory* memory, EcfState* state) {
  CloseStream();
  packageMode_ = 0;
  packageWord_ = 0;
  std::memset(package_, 0, sizeof package_);
  bytesLoaded_ = 0;
  packageBits_ = 0;
  memory_ = memory;
  state_ = state;
  dictionary_.Reset();
  huffman_.Reset();
  lzw_.Reset();
  for (TextHistory& history : histories_) history.Clear();
  std::memset(directBuffer_, 0, sizeof directBuffer_);
}

void MfdSectionReader::EndRead() { CloseStream(); }

u16 MfdSectionReader::DecompressSnapshot(const u8* in, u16 length, u8* out, u16 outCapacity) {
  return huffman_.Decompress(in, out, length, outCapacity);
}

void MfdSectionReader::ResetCoder() { huffman_.Reset(); }

EcfTime MfdSectionReader::Clock() const { return state_ != nullptr ? state_->GetClock() : EcfTime(0u); }

void MfdSectionReader::SetClock(EcfTime time) {
  if (state_ != nullptr) state_->SetClock(time);
}

void MfdSectionReader::CloseStream() {
  if (stream_ == nullptr) return;
  stream_->Release();
  stream_ = nullptr;
}

// ------------------------------------------------------------ the stream

u32 MfdSectionReader::ReadNextCommand(CommandRecord* record) {
  // Every byte zero, as a fresh record (CommandRecord's constructor), in
  // place: the record is 1,060 bytes and this runs for every command.
  std::memset(static_cast<void*>(record), 0, sizeof *record);
  record->command[0] = kEscape;
  u32 result = kStreamCommand;
  if (packageMode_ == 0) {
    // After an end marker the direct stream is still open, and the next call
    // reads on inside the same record.
    if (stream_ == nullptr && !StartBitRead(0)) return kStreamBadEntry;
    u8 flag = 0;
    result = ReadBits(&flag, 1);
    if (result != kStreamCommand) {
      CloseStream();
      return result;
    }
    if (flag & 1) {
      result = DecodeEntry(record);
      if (result == kStreamCommand && memory_ != nullptr) {
        const u32 moved = memory_->AdvanceReader();
        result = moved == kMfdReadSectionStart ? kStreamCommandNewSection
                 : moved == kMfdReadEnd        ? kStreamCommand
                                               : moved;
      }
      CloseStream();
      return result;
    }
    u32 bits = 0;
    result = ReadValue(&bits, 15);
    if (result != kStreamCommand) {
      CloseStream();
      return result;
    }
    if (bits == 0) return kStreamEndMarker;
    CloseStream();
    packageMode_ = 1;
    if (!StartBitRead(static_cast<u16>(bits))) {
      packageMode_ = 0;
      return kStreamBadPackage;
    }
  }
  result = DecodeEntry(record);
  if (result != kStreamCommand) {
    // The package was read whole: leave it and stand at the next record, so
    // that a caller that goes on does not read the package's bytes again.
    CloseStream();
    packageMode_ = 0;
    if (memory_ != nullptr) memory_->AdvanceReader();
    return result;
  }
  if (stream_ != nullptr && stream_->BitPosition() >= packageBits_) {
    CloseStream();
    packageMode_ = 0;
    const u32 moved = memory_ != nullptr ? memory_->AdvanceReader() : kMfdReadEnd;
    result = moved == kMfdReadSectionStart ? kStreamCommandNewSection : moved;
  }
  return result;
}

bool MfdSectionReader::StartBitRead(u16 bits) {
  if (stream_ != nullptr) return false;
  if (packageMode_ == 0) {
    // Only the bytes the last direct record loaded can be other than 0 (the
    // memory zero-fills what it does not read): the buffer is all 0 again.
    std::memset(directBuffer_, 0, bytesLoaded_);
    streamStorage_.Init(kDirectBufferSize, directBuffer_);
    stream_ = &streamStorage_;
    bytesLoaded_ = 0;
    return true;
  }
  return OpenPackage(bits);
}

bool MfdSectionReader::OpenPackage(u16 bits) {
  if (memory_ == nullptr || bits == 0) return false;
  const u16 coded = static_cast<u16>(bits / 8);
  const u8 partial = static_cast<u8>(bits % 8);
  if (coded > kMaxCodedPackage) return false;
  const u16 total = static_cast<u16>(coded + (partial != 0 ? 1 : 0));
  u16 read = 0;
  const u32 status = memory_->ReadRecord(package_, total, &read);
  // A package cut short by the next section: the reader stands at that
  // section's first page; put it on the page before, so that the search for
  // the next section finds this one (and not the section being read).
  if (status == kMfdReadSectionStart) {
    const u32 sectionPage = memory_->GetReaderPage();
    if (sectionPage > 0) memory_->SelectReaderPage(sectionPage - 1);
  }
  if (status != kMfdReadOk || read < total) return false;

  // Content: at most 2,047 decoded bytes and the partial byte.
  u8 content[kMaxPackageContent + 1];
  RleCoder rle;
  u16 produced = 0;
  if (rle.DecodeBlock(package_, coded, content, kMaxPackageContent, &produced) != CoderStatus::Ok) return false;
  u16 contentBytes = produced;
  if (partial != 0) content[contentBytes++] = package_[coded];
  std::memcpy(package_, content, contentBytes);
  packageBits_ = static_cast<u16>(produced * 8 + partial);
  packageWord_ = static_cast<u16>(packageBits_ * 2);
  // The reads stop at the content's last bit (PrepareBits); the stream spans
  // the whole area, so that every read near the end is still one load, and
  // the bytes those loads take in past the content are 0.
  std::memset(package_ + contentBytes, 0, kPackageTailBytes);
  streamStorage_.Init(kPackageAreaSize, package_);
  stream_ = &streamStorage_;
  return true;
}

void MfdSectionReader::StopBitRead() {
  if (stream_ == nullptr) {
    PrintToDocument("Chamada invalida a StopBitRead\n");
    return;
  }
  CloseStream();
}

u32 MfdSectionReader::ReadBitsWide(u8* dest, u32 bits) {
  const u32 ready = PrepareBits(bits);
  if (ready != kStreamCommand) return ready;
  // Both limits of PrepareBits lie inside the stream's buffer, so the bit
  // count fits 16 bits and the stream takes it.
  if (!stream_->ReadWriteBits(dest, static_cast<u16>(bits), false)) {
    return packageMode_ != 0 ? kStreamPastPackage : kStreamBadEntry;
  }
  return kStreamCommand;
}

u32 MfdSectionReader::PrepareBits(u32 bits) {
  if (stream_ == nullptr) return kStreamBadEntry;
  const u32 position = stream_->BitPosition();
  if (packageMode_ != 0) {
    if (position + bits > packageBits_) return kStreamPastPackage;
  } else {
    const u32 loadedBits = static_cast<u32>(bytesLoaded_) * 8;
    if (position + bits > loadedBits) {
      const u32 missing = (position + bits - loadedBits + 7) / 8;
      if (bytesLoaded_ + missing > kDirectBufferSize) return kStreamBadEntry;
      if (memory_ == nullptr) return kStreamEndOfData;
      u16 read = 0;
      const u32 status = memory_->ReadRecord(directBuffer_ + bytesLoaded_, static_cast<u16>(missing), &read);
      bytesLoaded_ = static_cast<u16>(bytesLoaded_ + read);
      if (status != kMfdReadOk) return status;
      if (read < missing) return kStreamEndOfData;
    }
  }
  return kStreamCommand;
}

u32 MfdSectionReader::ReadBytes(u8* dest, u16 bytes) {
  const u32 bits = static_cast<u32>(bytes) * 8;
  if (PackageHolds(bits) && stream_->ReadWriteBytes(dest, bytes, false)) return kStreamCommand;
  return ReadBitsWide(dest, bits);
}

u32 MfdSectionReader::ReadValueChecked(u32* value, u8 bits) {
  *value = 0;
  if (bits > 32) return kStreamBadEntry;
  const u32 ready = PrepareBits(bits);
  if (ready != kStreamCommand) return ready;
  // The stream's value read gives the bits ReadBits would lay into bytes,
  // low byte first, in one step.
  if (!stream_->ReadValue(value, bits)) return packageMode_ != 0 ? kStreamPastPackage : kStreamBadEntry;
  return kStreamCommand;
}

// ------------------------------------------------------------ field readers

u32 MfdSectionReader::ReadCommandLength(u16* length) {
  *length = 0;
  u32 selector = 0;
  u32 result = ReadValue(&selector, 2);
  if (result != kStreamCommand) return result;
  if (selector == 0) {
    *length = 2;
    return kStreamCommand;
  }
  u32 value = 0;
  result = ReadValue(&value, kLengthBits[selector]);
  if (result == kStreamCommand) *length = static_cast<u16>(value);
  return result;
}

u32 MfdSectionReader::ReadTimeDelta(u32* seconds) {
  *seconds = 0;
  u32 selector = 0;
  const u32 result = ReadValue(&selector, 2);
  if (result != kStreamCommand) return result;
  return ReadValue(seconds, kDeltaBits[selector]);
}

u32 MfdSectionReader::ReadLength16(u16* value) {
  *value = 0;
  u32 selector = 0;
  u32 result = ReadValue(&selector, 2);
  if (result != kStreamCommand) return result;
  u32 v = 0;
  result = ReadValue(&v, kLength16Bits[selector]);
  if (result == kStreamCommand) *value = static_cast<u16>(v);
  return result;
}

u32 MfdSectionReader::ReadQuantity(Int96* quantity) {
  u32 selector = 0;
  u32 result = ReadValue(&selector, 2);
  if (result != kStreamCommand) return result;
  u32 v = 0;
  result = ReadValue(&v, kQuantityBits[selector]);
  if (result == kStreamCommand) *quantity = Int96(static_cast<unsigned long long>(v) * 10);
  return result;
}

u32 MfdSectionReader::ReadPackedAmount(Int96* amount) {
  u32 n = 0;
  u32 result = ReadValue(&n, 3);
  if (result != kStreamCommand) return result;
  u8 bytes[sizeof(Int96)] = {};  // at most 12 x 8 = 96 bits
  result = ReadBits(bytes, static_cast<u16>(12 * (n + 1)));
  if (result != kStreamCommand) return result;
  Int96 stored;
  std::memcpy(&stored, bytes, sizeof stored);
  *amount = stored.MultiplyDecimal(kPackedAmountFactor);
  return kStreamCommand;
}

// ------------------------------------------------------------ entry decoders

u32 MfdSectionReader::DecodeEntry(CommandRecord* record) {
  u32 type = 0;
  const u32 result = ReadValue(&type, 3);
  if (result != kStreamCommand) return result;
  switch (type) {
    case kTypeTextBlock: return DecodeTextBlock(record);
    case kTypeDated: return DecodeDatedCommand(record);
    case kTypeDelta: return DecodeDeltaCommand(record);
    case kTypeEndTime: return DecodeEndTimeCommand(record);
    case kTypeSpan: return DecodeSpanCommand(record);
    case kTypeDictionary: return DecodeDictionaryEntry(record);
    case kTypeNumeric: return DecodeNumericCommand(record);
    default: return DecodePlainCommand(record);
  }
}

u32 MfdSectionReader::ReadCommandBytes(CommandRecord* record, u16 count) {
  // Callers keep count within the command bytes after the code's position.
  return ReadBytes(record->command + 1, count);
}

u32 MfdSectionReader::ReadLengthAndBytes(CommandRecord* record, u16* length) {
  u32 result = ReadCommandLength(length);
  if (result != kStreamCommand) return result;
  if (*length == 0) return kStreamBadEntry;  // no room even for the escape byte
  // At most 1,023 (10 bits): length - 1 bytes end at command byte 1,022.
  result = ReadCommandBytes(record, static_cast<u16>(*length - 1));
  if (result != kStreamCommand) return result;
  record->length = *length;
  return kStreamCommand;
}

u32 MfdSectionReader::DecodeDatedCommand(CommandRecord* record) {
  u16 length = 0;
  const u32 result = ReadLengthAndBytes(record, &length);
  if (result != kStreamCommand) return result;
  if (record->command[1] == kDatedCode && state_ != nullptr) {
    const ModelTexts texts = ModelTextsOf(*state_);
    if (state_->GetLastZTime() == Clock() ||
        !ModelHasFeature("DONT_USE_DATE_FROM_ENERGY_LOSS", texts.model, texts.firmware)) {
      EcfTime moment{0u};
      if (length > 2 && ParseDateText(record->command + 2, static_cast<u16>(length - 2), &moment)) {
        SetClock(moment);
      }
    }
  }
  record->time = Clock();
  return kStreamCommand;
}

u32 MfdSectionReader::DecodeDeltaCommand(CommandRecord* record) {
  u16 length = 0;
  u32 result = ReadLengthAndBytes(record, &length);
  if (result != kStreamCommand) return result;
  u32 delta = 0;
  result = ReadTimeDelta(&delta);
  if (result != kStreamCommand) return result;
  EcfTime time = Clock() + delta;
  if (record->command[1] == kAfterZCode && state_ != nullptr) {
    time = state_->GetLastZTime() + delta;
    if (time <= Clock()) time = Clock() + delta;
  }
  record->time = time;
  SetClock(time);
  return kStreamCommand;
}

u32 MfdSectionReader::DecodeEndTimeCommand(CommandRecord* record) {
  u16 length = 0;
  u32 result = ReadLengthAndBytes(record, &length);
  if (result != kStreamCommand) return result;
  u32 delta = 0;
  result = ReadTimeDelta(&delta);
  if (result != kStreamCommand) return result;
  record->documentTime = Clock() + delta;
  SetClock(record->documentTime);
  return kStreamCommand;
}

u32 MfdSectionReader::DecodeSpanCommand(CommandRecord* record) {
  u16 length = 0;
  u32 result = ReadLengthAndBytes(record, &length);
  if (result != kStreamCommand) return result;
  u32 first = 0;
  result = ReadTimeDelta(&first);
  if (result != kStreamCommand) return result;
  u32 second = 0;
  result = ReadTimeDelta(&second);
  if (result != kStreamCommand) return result;
  record->time = Clock() + first;
  record->documentTime = record->time + second;
  SetClock(record->documentTime);
  return kStreamCommand;
}

u32 MfdSectionReader::DecodePlainCommand(CommandRecord* record) {
  u16 length = 0;
  u32 result = ReadCommandLength(&length);
  if (result != kStreamCommand) return result;
  if (length > kMaxPlainLength) return kStreamBadEntry;
  result = ReadCommandBytes(record, static_cast<u16>(length + 1));
  if (result != kStreamCommand) return result;
  record->length = length;
  record->time = Clock();
  return kStreamCommand;
}

u32 MfdSectionReader::DecodeNumericCommand(CommandRecord* record) {
  record->command[1] = kAmountsCode;
  record->length = kAmountsRecordLength;
  for (u32 i = 0; i < 4; ++i) {
    u8 present = 0;
    u32 result = ReadBits(&present, 1);
    if (result != kStreamCommand) return result;
    Int96 amount(0);
    if (present & 1) {
      result = ReadPackedAmount(&amount);
      if (result != kStreamCommand) return result;
    }
    if (i >= 2 && amount > kThirdAmountLimit) amount = amount.DivideDecimal(kThirdAmountDivisor);
    PutAmount(record, kAmountOffsets[i], amount);
  }
  return kStreamCommand;
}

u32 MfdSectionReader::DecodeDictionaryEntry(CommandRecord* record) {
  u32 subKind = 0;
  const u32 result = ReadValue(&subKind, 4);
  if (result != kStreamCommand) return result;
  switch (subKind) {
    case kSubKindTextLines: return DecodeTextLinesCommand(record);
    case kSubKindText: return DecodeTextCommand(record);
    case kSubKindNothing: return kStreamCommand;
    case kSubKindInstallment: return DecodeInstallmentPayment(record);
    case kSubKindPaymentText:
    case kSubKindPayment: return DecodePaymentCommand(record, static_cast<u8>(subKind));
    default: return kStreamBadEntry;
  }
}

// ------------------------------------------------------------ item text block

u32 MfdSectionReader::DecodeTextBlock(CommandRecord* record) {
  record->command[0] = 0;
  record->command[1] = kItemCode;
  record->command[2] = 0;
  record->command[3] = 0;
  record->length = kItemRecordLength;
  u8 fromDictionary = 0;
  u32 result = ReadBits(&fromDictionary, 1);
  if (result != kStreamCommand) return result;
  if (fromDictionary & 1) {
    u32 index = 0;
    result = ReadValue(&index, 14);
    if (result != kStreamCommand) return result;
    const u8* text = nullptr;
    u16 length = 0;
    if (!dictionary_.Get(static_cast<u16>(index), &text, &length)) return kStreamBadEntry;
    if (!MfdDictionary::TextToItemCommand(text, length, record->command)) return kStreamBadEntry;
  } else {
    u8 text[MfdDictionary::kItemTextSize] = {};
    u16 length = 0;
    result = ReadItemText(text, &length);
    if (result != kStreamCommand) return result;
    u16 index = 0;
    dictionary_.FindOrAdd(text, length, &index);
    if (!MfdDictionary::TextToItemCommand(text, length, record->command)) return kStreamBadEntry;
  }
  return DecodeItemTail(record);
}

u32 MfdSectionReader::ReadItemText(u8* text, u16* length) {
  // code (48) + 0 + description (200) + 0 + B + 7 price bytes = 258 bytes
  // at most, inside the 324 of the text buffer.
  u16 at = 0;
  u32 result = ReadCodePart(text, &at);
  if (result != kStreamCommand) return result;
  text[at++] = 0;
  result = ReadDescriptionPart(text, &at);
  if (result != kStreamCommand) return result;
  text[at++] = 0;
  result = ReadTaxPricePart(text, &at);
  if (result != kStreamCommand) return result;
  *length = at;
  return kStreamCommand;
}

u32 MfdSectionReader::ReadCodePart(u8* text, u16* at) {
  u32 selector = 0;
  u32 result = ReadValue(&selector, 2);
  if (result != kStreamCommand) return result;
  switch (selector) {
    case 0: return ReadDigits(text, at, 13);
    case 1: return ReadDigits(text, at, 8);
    case 2: {
      u32 b = 0;
      result = ReadValue(&b, 8);
      if (result != kStreamCommand) return result;
      const u16 count = static_cast<u16>((b / 10) * 3 + (b % 10) / 4);
      if (count > kMaxCodeLength) return kStreamBadEntry;
      return ReadDigits(text, at, count);
    }
    default: {
      // Bytes up to and including a 0 byte; the field keeps room for the 0.
      for (u16 count = 0;; ++count) {
        u8 c = 0;
        result = ReadBits(&c, 8);
        if (result != kStreamCommand) return result;
        if (c == 0) return kStreamCommand;
        if (count >= kMaxCodeLength) return kStreamBadEntry;
        text[(*at)++] = c;
      }
    }
  }
}

u32 MfdSectionReader::ReadDigits(u8* text, u16* at, u16 count) {
  // count is at most 48 (checked by the callers), so the digits fit the
  // code's place in the text.
  while (count > 0) {
    const u8 width = count >= 3 ? 3 : static_cast<u8>(count);
    const u8 bits = width == 3 ? 10 : width == 2 ? 8 : 4;
    const u32 limit = width == 3 ? 999 : width == 2 ? 99 : 9;
    u32 value = 0;
    const u32 result = ReadValue(&value, bits);
    if (result != kStreamCommand) return result;
    // The writer codes decimal groups only; a larger value would also print
    // more digits than the group has.
    if (value > limit) return kStreamBadEntry;
    for (u8 i = width; i > 0; --i) {
      text[*at + i - 1] = static_cast<u8>('0' + value % 10);
      value /= 10;
    }
    *at = static_cast<u16>(*at + width);
    count = static_cast<u16>(count - width);
  }
  return kStreamCommand;
}

u32 MfdSectionReader::ReadDescriptionPart(u8* text, u16* at) {
  u16 codedLength = 0;
  u32 result = ReadLength16(&codedLength);
  if (result != kStreamCommand) return result;
  if (codedLength >= kDescriptionCodedLimit) return kStreamBadDescription;
  u8 coded[kDescriptionCodedLimit] = {};
  result = ReadBytes(coded, codedLength);
  if (result != kStreamCommand) return result;
  // One byte of room past the field, so that a description that is too long
  // is told from one that fits.
  u8 description[kMaxDescriptionLength + 1] = {};
  const u16 produced = huffman_.Decompress(coded, description, codedLength, sizeof description);
  if (produced == HuffmanCoder::kFailed || produced > kMaxDescriptionLength) return kStreamBadDescription;
  if (std::memchr(description, 0, produced) != nullptr) return kStreamBadDescription;
  std::memcpy(text + *at, description, produced);
  *at = static_cast<u16>(*at + produced);
  return kStreamCommand;
}

u32 MfdSectionReader::ReadTaxPricePart(u8* text, u16* at) {
  u8 b = 0;
  u32 result = ReadBits(&b, 8);
  if (result != kStreamCommand) return result;
  text[(*at)++] = b;
  const u16 priceBytes = static_cast<u16>(b >> 5);
  result = ReadBytes(text + *at, priceBytes);
  if (result != kStreamCommand) return result;
  *at = static_cast<u16>(*at + priceBytes);
  return kStreamCommand;
}

u32 MfdSectionReader::DecodeItemTail(CommandRecord* record) {
  const bool conv = DumpHasConv2907();
  Int96 quantity(kDefaultQuantity);
  u8 unit[2] = {0, 0};
  Int96 surcharge(0);
  Int96 discount(0);
  u8 tail = 0;
  u32 result = ReadBits(&tail, 1);
  if (result != kStreamCommand) return result;
  if ((tail & 1) == 0) {
    if (conv) {
      unit[0] = 'U';
      unit[1] = 'N';
      record->command[kRoundingFlagOffset] = 'T';
    }
  } else {
    u8 flag = 0;
    if ((result = ReadBits(&flag, 1)) != kStreamCommand) return result;
    if ((flag & 1) && (result = ReadQuantity(&quantity)) != kStreamCommand) return result;
    if ((result = ReadBits(&flag, 1)) != kStreamCommand) return result;
    if ((flag & 1) && (result = ReadBytes(unit, 2)) != kStreamCommand) return result;
    if ((result = ReadBits(&flag, 1)) != kStreamCommand) return result;
    if ((flag & 1) && (result = ReadPackedAmount(&surcharge)) != kStreamCommand) return result;
    if ((result = ReadBits(&flag, 1)) != kStreamCommand) return result;
    if (flag & 1) {
      if ((result = ReadPackedAmount(&discount)) != kStreamCommand) return result;
      if (g_ItemThirdAmount != 0) {
        Int96 third(0);
        if ((result = ReadPackedAmount(&third)) != kStreamCommand) return result;
        PutAmount(record, kThirdAmountOffset, third);
      }
    }
    u8 rounding = 'T';
    if (conv) {
      if ((result = ReadBits(&flag, 1)) != kStreamCommand) return result;
      if ((flag & 1) && (result = ReadBits(&rounding, 8)) != kStreamCommand) return result;
    }
    record->command[kRoundingFlagOffset] = rounding;
  }
  PutAmount(record, kQuantityOffset, quantity);
  record->command[kUnitOffset] = unit[0];
  record->command[kUnitOffset + 1] = unit[1];
  PutAmount(record, kSurchargeOffset, surcharge);
  PutAmount(record, kDiscountOffset, discount);
  return kStreamCommand;
}
