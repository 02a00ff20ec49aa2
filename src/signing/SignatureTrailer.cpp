/*
 * Builds, appends, recognises and cuts off the fixed-size trailer of signed files, and turns
 * packed or scanned images into plain files. Appending composes the whole trailer in memory before
 * it touches the file; checking and splitting both read the tail through one helper and search it
 * for the same two markers, so composer and finder must agree on the marker texts. The functions
 * share no state: each opens its own files. Output files written through a writer object appear
 * only at Commit, so an early return before it makes no new file under the final name.
 */
#include "signing/SignatureTrailer.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "coders/RleCoder.h"
#include "format/FieldHelpers.h"
#include "platform/InputFile.h"
#include "platform/SafeFile.h"
#include "platform/Settings.h"
#include "signing/SigningResult.h"

namespace {

// Must stay within u16, because each piece's length is cast to that type for the coder. A read
// shorter than this also ends the unpacking loop.
constexpr std::size_t kPiece = 1024;
constexpr u16 kUnpackOutput = 512;
constexpr long long kDefaultUnpackLimit = 256ll << 20;

// The last 1,024 bytes of the file (all of it when shorter), from a file
// whose size is known.
bool ReadTail(platform::InputFile& file, std::int64_t size, std::string* tail) {
  // A file of 5,000 bytes is read from 3,976 on, one of 700 bytes from 0. The seek moves the
  // position that a later sequential copy from the same file would start at.
  const std::int64_t start = size >= static_cast<std::int64_t>(kSignatureTrailerSize)
                                 ? size - static_cast<std::int64_t>(kSignatureTrailerSize)
                                 : 0;
  if (!file.Seek(static_cast<u64>(start))) return false;
  char buffer[kSignatureTrailerSize];
  std::size_t got = 0;
  if (!file.ReadUpTo(buffer, sizeof buffer, &got)) return false;
  tail->assign(buffer, got);
  return true;
}

}  // namespace

bool ComposeSignatureTrailer(const std::string& signatureText, const std::string& extraText,
                             std::string* trailer) {
  // A signature of 256 digits leaves 923 - 256 = 667 characters for the extra text. On failure
  // *trailer keeps its old value.
  if (signatureText.size() > kMaxSignatureText ||
      signatureText.size() + extraText.size() > kTrailerMaxVariable) {
    return false;
  }
  std::string text = kTrailerHead;
  text += signatureText;
  text += kTrailerMiddle;
  text += extraText;
  // Pads only, since the check above rules out a longer text: with 256 digits and no extra text,
  // 58 + 256 + 43 = 357 characters gain 667 blanks.
  text.resize(kSignatureTrailerSize, ' ');
  *trailer = std::move(text);
  return true;
}

bool FindTrailerSignature(const char* tail, std::size_t length, std::string* signatureText) {
  // The tail counts as a text up to its first zero byte.
  const std::string text(tail, BoundedLength(tail, length));
  // The colon in the marker keeps the search from stopping at "FIRMADO" in the heading. The first
  // match counts, even one in data bytes that a short or unsigned file has in its tail.
  const std::size_t mark = text.find(kSignatureMarker);
  if (mark == std::string::npos) return false;
  const std::size_t begin = mark + std::strlen(kSignatureMarker);
  // Searched from behind the first marker, so an earlier key marker is ignored. Markers with
  // nothing between them give an empty text and true; the length limit is left to the caller.
  const std::size_t end = text.find(kKeyMarker, begin);
  if (end == std::string::npos) return false;
  signatureText->assign(text, begin, end - begin);
  return true;
}

int AppendSignatureTrailer(const char* path, const char* signatureText, const char* extraText) {
  if (path == nullptr) return kSigningFailed;
  std::string trailer;
  // Composed before the file is opened, so texts that do not fit neither create nor change it.
  if (!ComposeSignatureTrailer(signatureText != nullptr ? signatureText : "(null)",
                               extraText != nullptr ? extraText : "", &trailer)) {
    return kSigningFailed;
  }
  platform::AppendFile file;
  if (!file.Open(path, /*create=*/true)) return kSigningFailed;
  const std::int64_t before = file.Size();
  if (before < 0) return kSigningFailed;
  std::string error;
  // A failed append takes a partial trailer off again, so that the file is
  // never half signed.
  return file.AppendAndClose(static_cast<u64>(before), trailer.data(), trailer.size(), &error)
             ? kSigningOk
             : kSigningFailed;
}

// An unreadable file gives false here too; callers that must tell the two apart use
// CheckSignedFile.
bool IsSignedFile(const char* path) { return CheckSignedFile(path) == SignedCheck::kSigned; }

SignedCheck CheckSignedFile(const char* path) {
  if (path == nullptr) return SignedCheck::kUnsigned;
  platform::InputFile file;
  int error = 0;
  if (!file.Open(path, &error)) return error == ENOENT ? SignedCheck::kUnsigned : SignedCheck::kUnreadable;
  const std::int64_t size = file.Size();
  std::string tail;
  if (size < 0 || !ReadTail(file, size, &tail)) return SignedCheck::kUnreadable;
  std::string signature;
  // Only the markers count: a trailer holding "(null)" is signed here, though SplitSignedFile
  // refuses it.
  return FindTrailerSignature(tail.data(), tail.size(), &signature) ? SignedCheck::kSigned : SignedCheck::kUnsigned;
}

int SplitSignedFile(const char* signedPath, const char* dataPath, const char* signaturePath) {
  if (signedPath == nullptr || dataPath == nullptr) return kSigningFailed;
  platform::InputFile in(signedPath);
  if (!in) return kSigningFailed;
  const std::int64_t size = in.Size();
  if (size < 0) return kSigningFailed;
  // A file of exactly 1,024 bytes has an empty data part; one of 1,023 bytes is all data.
  const u64 dataSize = size >= static_cast<std::int64_t>(kSignatureTrailerSize)
                           ? static_cast<u64>(size) - kSignatureTrailerSize
                           : static_cast<u64>(size);
  // The data part first: from here on dataPath holds it whatever follows.
  platform::BufferedFileWriter data;
  std::string error;
  if (!data.Begin(dataPath, {signedPath}, &error)) return kSigningFailed;
  // Copies from the start, where the newly opened file stands, so it has to come before ReadTail,
  // which seeks. The tail is read before Commit, so a failed read leaves no new dataPath.
  if (!platform::CopyFileBytes(in, data, dataSize)) return kSigningFailed;
  std::string tail;
  if (!ReadTail(in, size, &tail)) return kSigningFailed;
  if (!data.Commit(&error)) return kSigningFailed;

  std::string signature;
  if (!FindTrailerSignature(tail.data(), tail.size(), &signature)) return kSigningFailed;
  if (signature == "(null)" || signature.size() > kMaxSignatureText) return kSigningFailed;
  if (signaturePath == nullptr) return kSigningFailed;
  platform::SafeFileWriter out;
  if (!out.Begin(signaturePath, {signedPath, dataPath}, &error)) return kSigningFailed;
  if (!out.Write(signature)) return kSigningFailed;
  return out.Commit(&error) ? kSigningOk : kSigningFailed;
}

u64 UnpackLimit() {
  const long long limit = platform::GetSettingInt("Signing", "MaxUnpackedBytes", kDefaultUnpackLimit);
  // A setting of zero or below means the default, not "no limit".
  return limit > 0 ? static_cast<u64>(limit) : static_cast<u64>(kDefaultUnpackLimit);
}

int UnpackSignedData(const char* packedPath, const char* outPath) {
  if (packedPath == nullptr || outPath == nullptr) return kSigningFailed;
  platform::InputFile in(packedPath);
  if (!in) return kSigningFailed;
  platform::SafeFileWriter out;
  std::string error;
  if (!out.Begin(outPath, {packedPath}, &error)) return kSigningFailed;

  const u64 limit = UnpackLimit();
  u64 produced = 0;
  u8 output[kUnpackOutput];
  u8 piece[kPiece];
  RleCoder coder;
  coder.SetOutput(output, kUnpackOutput);
  for (;;) {
    std::size_t n = 0;
    if (!in.ReadUpTo(piece, kPiece, &n)) return kSigningFailed;
    if (n > 0) {
      // The coder keeps its state across pieces: a run or an escape may
      // span two of them.
      coder.SetInput(piece, static_cast<u16>(n));
      while (coder.Decode(true)) {
        // Counted before the write, so output of exactly the limit passes and one byte more fails.
        // The erased tail is not counted: the file can be 1,280 bytes longer than the limit.
        produced += coder.OutputPosition();
        // Outside input: a few bytes of long runs can expand without bound.
        if (produced > limit) return kSigningFailed;
        if (!out.Write(output, coder.OutputPosition())) return kSigningFailed;
      }
    }
    // A packed file of 2,048 bytes takes a third read that gets 0 bytes, skips the coder and ends
    // here.
    if (n < kPiece) break;
  }
  const std::vector<u8> erased(kErasedTailSize, 0xFF);
  if (!out.Write(erased.data(), erased.size())) return kSigningFailed;
  return out.Commit(&error) ? kSigningOk : kSigningFailed;
}

int ExtractScannedPayload(const char* srcPath, const char* dstPath) {
  if (srcPath == nullptr || dstPath == nullptr) return kSigningFailed;
  platform::InputFile in(srcPath);
  if (!in) return kSigningFailed;
  const std::int64_t size = in.Size();
  if (size < 0) return kSigningFailed;
  const std::int64_t begin = kScannedPayloadOffset;
  // The offset is 525,824 and the tail 256, so 526,080 bytes hold no payload and 526,081 hold one
  // byte. The comparison comes first because the difference would be negative for a shorter image.
  const u64 payload = size > begin + kScannedPayloadTail
                          ? static_cast<u64>(size - begin - kScannedPayloadTail)
                          : 0;
  // A new file: nothing of an earlier dstPath survives behind the payload.
  platform::BufferedFileWriter out;
  std::string error;
  if (!out.Begin(dstPath, {srcPath}, &error)) return kSigningFailed;
  if (payload > 0) {
    if (!in.Seek(static_cast<u64>(begin))) return kSigningFailed;
    if (!platform::CopyFileBytes(in, out, payload)) return kSigningFailed;
  }
  return out.Commit(&error) ? kSigningOk : kSigningFailed;
}

int IsHexTextFile(const char* path) {
  if (path == nullptr) return 0;
  platform::InputFile file(path);
  char buffer[256];
  std::size_t got = 0;
  // Bytes past the buffer are not looked at: 256 digits followed by a line end pass, while 255
  // digits and a line end fail.
  if (!file || !file.ReadUpTo(buffer, sizeof buffer, &got) || got == 0) return 0;
  for (std::size_t i = 0; i < got; ++i) {
    if (!IsHexDigit(buffer[i])) return 0;
  }
  return 1;
}

// dst needs room for dstLength + 1 bytes. Characters are removed before the cut, so later ones
// move up: "12.3-4" without ".-" in a field of 6 gives "1234" and two blanks. A null src gives all
// blanks.
void CopyPaddedField(const char* src, u32 srcLength, char* dst, u32 dstLength,
                     const char* removeChars) {
  std::string text;
  if (src != nullptr) text.assign(src, BoundedLength(src, srcLength));
  if (removeChars != nullptr && *removeChars != '\0') {
    std::string cleaned;
    for (char c : text) {
      if (std::strchr(removeChars, c) == nullptr) cleaned += c;
    }
    text = std::move(cleaned);
  }
  std::memset(dst, ' ', dstLength);
  std::memcpy(dst, text.data(), text.size() < dstLength ? text.size() : dstLength);
  dst[dstLength] = '\0';
}
