#include "signing/SignatureCheck.h"

#include <exception>

#include "format/FieldHelpers.h"
#include "platform/BigNum.h"
#include "platform/InputFile.h"
#include "platform/PosixFile.h"
#include "signing/Md5Checksum.h"

using platform::BigNum;

namespace {

std::string ToLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The hexadecimal number at the start of a line: its leading digits (blanks
// before them skipped). Zero when the line holds none.
BigNum LeadingHexNumber(const std::string& line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  std::size_t end = i;
  while (end < line.size() && IsHexDigit(line[end])) ++end;
  BigNum value;
  if (end > i) value.SetHex(line.substr(i, end - i));
  return value;
}

// The first line of a text file, at most limit bytes; false when the file
// cannot be opened or the line is longer.
bool ReadFirstLine(const char* path, std::size_t limit, std::string* line) {
  line->clear();
  platform::InputFile file(path);
  if (!file) return false;
  // One byte more than the longest line tells a line that is too long from
  // one that ends there.
  std::string head(limit + 1, '\0');
  std::size_t got = 0;
  if (!file.ReadUpTo(head.data(), head.size(), &got)) return false;
  head.resize(got);
  const std::size_t end = head.find('\n');
  if (end == std::string::npos && got > limit) return false;
  line->assign(head, 0, end == std::string::npos ? got : end);
  return true;
}

}  // namespace

bool SignatureChecker::IsHexSignatureFile(const char* path) {
  if (path == nullptr) return false;
  std::string text;
  if (!platform::ReadWholeFile(path, text, kMaxSignatureFileBytes, nullptr)) return false;
  for (char c : text) {
    if (!IsHexDigit(c)) return false;
  }
  return true;
}

std::string SignatureChecker::DigestFile(const char* path) {
  // Streamed rather than read whole: the digest is the same and a large
  // dump needs no memory of its size.
  try {
    return CMD5Checksum::DigestFilePath(path);
  } catch (const std::exception&) {
    return std::string();
  }
}

std::string SignatureChecker::RsaPublicRecover(const char* signaturePath, const char* keyPath) {
  if (signaturePath == nullptr || keyPath == nullptr) return std::string();
  std::string keyLine;
  if (!ReadFirstLine(keyPath, kMaxKeyLineBytes, &keyLine)) return std::string();
  const BigNum modulus = LeadingHexNumber(keyLine);
  if (modulus.BitLength() < 2) return std::string();

  std::string signatureText;
  if (!platform::ReadWholeFile(signaturePath, signatureText, kMaxSignatureFileBytes, nullptr)) {
    return std::string();
  }
  // One number per line; a line without a number ends the list, and a later
  // number replaces the text of an earlier one.
  std::string result;
  std::size_t start = 0;
  while (start <= signatureText.size()) {
    std::size_t end = signatureText.find('\n', start);
    if (end == std::string::npos) end = signatureText.size();
    const BigNum c = LeadingHexNumber(signatureText.substr(start, end - start));
    if (c.IsZero()) break;
    BigNum m;
    if (!BigNum::PowerMod(c, BigNum(3), modulus, &m)) return std::string();
    result = m.ToBase128();
    start = end + 1;
  }
  return result;
}

bool SignatureChecker::ValidateSignedFile(const char* dataPath, const char* signaturePath,
                                          const char* keyPath) {
  if (!IsHexSignatureFile(signaturePath)) return false;
  const std::string recovered = ToLower(RsaPublicRecover(signaturePath, keyPath));
  const std::string digest = ToLower(DigestFile(dataPath));
  return !recovered.empty() && !digest.empty() && recovered == digest;
}
