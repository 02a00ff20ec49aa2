// The EAD record: the signed MD5 digest of a file, appended to it.
//
//   OFFSET  SIZE  CONTENT
//   0       3     "EAD"
//   3       256   the signature (upper-case hexadecimal, CRSA::Sign of the
//                 32-character digest text), left-padded with "0" to 256
//                 characters; a longer text is cut after 256 characters
//
// No line end follows. A file whose size modulo 64 is 55 first gets CR LF,
// and the digest covers it: a file of 119 bytes ends at 121 + 259 = 380
// bytes, one of 120 bytes at 379.
//
// The keys are those of a CRSARQDLL with both default key file paths.
#pragma once

#include <functional>
#include <string>

inline constexpr std::size_t kEadSignatureWidth = 256;
inline constexpr std::size_t kEadRecordSize = 3 + kEadSignatureWidth;

// "EAD" and the padded or cut signature text (259 characters).
std::string ComposeEadRecord(const std::string& signatureText);

// Appends the record (with the CR LF when due) to the file at path.
// 0 written; 17 when path is null, the file cannot be opened, read or
// written, its size changed while it was digested (the record would not
// sign what stands before it), or the digest cannot be signed. On every
// failure the file is as
// it was: the CR LF and the record are written together, only after the
// signing succeeded.
int WriteEadRecord(const char* path);

// For tests: called with the path once the file is digested and signed,
// before the record is appended, so that a test can change the file between
// the two; an empty function removes the hook.
void SetEadDigestedHook(std::function<void(const char* path)> hook);
