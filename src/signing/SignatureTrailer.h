// Signed files: a data part followed by one SignatureTrailer.
//
// The trailer is exactly 1,024 bytes of 8-bit text, with no length field and
// no terminating zero:
//
//   OFFSET       SIZE           CONTENT
//   0            58             "\r\n\r\nTAVIMARK - ARCHIVO FIRMADO\r\n\r\n"
//                               "DATOS DEL ARCHIVO\nFIRMA:"
//   58           S              signature text: hexadecimal digits (256 for
//                               a 1,024-bit signature)
//   58 + S       43             "\r\nCLAVE DE 1024 BITS\r\nOTRAS INFORMACIONES\r\n"
//   101 + S      E              extra text (empty from every caller)
//   101 + S + E  923 - S - E    blanks (0x20) up to byte 1,023
//
// Invariants: S + E <= 923. The trailer is recognised by "FIRMA:" and a
// later "\r\nCLAVE DE"; the signature text is what lies between them, at
// most 307 characters. The last 1,024 bytes are read as a text that ends at
// the first zero byte among them. A file shorter than 1,024 bytes is read
// whole and has nothing cut from it.
//
// Signed downloads store their data run-length packed (RleCoder, escape
// 0xFE); UnpackSignedData expands it and appends five erased 256-byte pages
// (1,280 bytes 0xFF). A scanner-made image carries its payload after the
// 512 KB fiscal-memory part and six 256-byte header pages, that is from
// byte 0x80600, and its last 256 bytes are not part of it.
//
// Every operation returns 0 on success and 17 on failure, and reports
// nothing else. New output files are written through a temporary file and a
// rename, never over one of the call's inputs.
#pragma once

#include <cstddef>
#include <string>

#include "format/Types.h"

inline constexpr std::size_t kSignatureTrailerSize = 1024;
inline constexpr std::size_t kTrailerHeadSize = 58;
inline constexpr std::size_t kTrailerMiddleSize = 43;
inline constexpr std::size_t kTrailerMaxVariable = kSignatureTrailerSize - kTrailerHeadSize - kTrailerMiddleSize;  // 923
inline constexpr std::size_t kMaxSignatureText = 307;
inline constexpr const char kTrailerHead[] =
    "\r\n\r\nTAVIMARK - ARCHIVO FIRMADO\r\n\r\nDATOS DEL ARCHIVO\nFIRMA:";
inline constexpr const char kTrailerMiddle[] = "\r\nCLAVE DE 1024 BITS\r\nOTRAS INFORMACIONES\r\n";
inline constexpr const char kSignatureMarker[] = "FIRMA:";
inline constexpr const char kKeyMarker[] = "\r\nCLAVE DE";
static_assert(sizeof kTrailerHead - 1 == kTrailerHeadSize);
static_assert(sizeof kTrailerMiddle - 1 == kTrailerMiddleSize);

inline constexpr u32 kScannedPayloadOffset = 0x80600;  // 512 KB + 6 x 256
inline constexpr u32 kScannedPayloadTail = 256;         // bytes after the payload
inline constexpr std::size_t kErasedTailSize = 1280;    // five 256-byte pages of 0xFF

// Composes the 1,024-byte trailer text; false when S + E exceeds 923 or the
// signature text exceeds 307 characters.
bool ComposeSignatureTrailer(const std::string& signatureText, const std::string& extraText,
                             std::string* trailer);

// Finds the signature text in the last bytes of a file (a text that ends at
// its first zero byte). False when a marker is missing.
bool FindTrailerSignature(const char* tail, std::size_t length, std::string* signatureText);

// Appends the trailer to the file at path (created when missing). A null
// signatureText is written as "(null)", a null extraText as an empty text.
// 17 when path is null, the texts do not fit, or the write fails (the file
// is then cut back to its former length).
int AppendSignatureTrailer(const char* path, const char* signatureText, const char* extraText);

// Whether the last 1,024 bytes of the file hold a trailer.
bool IsSignedFile(const char* path);

// The same, telling a file that could not be examined from an unsigned one:
// kUnreadable when the path names something other than a regular file, or
// its open (for any reason but a missing file) or the read of its tail
// fails. A missing file is kUnsigned: there is nothing to unpack, and the
// reader that follows reports it in its own way.
enum class SignedCheck { kUnsigned, kSigned, kUnreadable };
SignedCheck CheckSignedFile(const char* path);

// Writes the data part of signedPath (all but its last 1,024 bytes) to
// dataPath and the signature text, without a line end, to signaturePath.
// dataPath is written before the trailer is examined, so a failure after
// that leaves the data part behind. 17 when a path is null or names
// signedPath, a file cannot be read or written, a marker is missing, or the
// signature text is "(null)" or longer than 307 characters.
int SplitSignedFile(const char* signedPath, const char* dataPath, const char* signaturePath);

// Run-length decodes packedPath into outPath and appends the erased tail.
// 17 when a file cannot be read or written, or when the decoded data would
// exceed UnpackLimit() (outPath is then not made).
int UnpackSignedData(const char* packedPath, const char* outPath);
// The cap on decoded bytes: setting "MaxUnpackedBytes" of section
// "Signing", default 256 MiB.
u64 UnpackLimit();

// Writes the payload of a scanner-made image (bytes 0x80600 to 256 before
// the end of srcPath) as the whole of a new dstPath. An image too short to
// hold a payload gives an empty dstPath. 17 when a path is null or names the
// other, or a file cannot be read or written.
int ExtractScannedPayload(const char* srcPath, const char* dstPath);

// 1 when the first up to 256 bytes of the file are all hexadecimal digits
// and there is at least one; 0 otherwise (missing or empty file, any other
// byte, a line end included).
int IsHexTextFile(const char* path);

// Copies the first srcLength characters of src (up to a zero among them)
// without the characters of removeChars into dst[0 .. dstLength-1],
// blank-padded and cut to dstLength, then stores a zero at dst[dstLength].
void CopyPaddedField(const char* src, u32 srcLength, char* dst, u32 dstLength,
                     const char* removeChars);
