// The register file: GenerateFile, the line writer and the helpers that the
// record writers share.
//
// A register file is plain text, one record per line, each line ended by
// CR LF, no header and no trailer. GenerateFile writes the lines of the
// mode's records in the order of their numbers:
//
//   mode                      records
//   0 fiscal memory           E01 E02 E03 .. E13
//   1 detail tape             E01 E02 E14 .. E21
//   2 both                    E01 E02 E03 .. E13 E14 .. E21
//   3 scanner-made images     E01 E02 E14 E15 E16
//   4 ".rfd" file             E01 E02 E03 .. E13 E14 .. E21
//   any other                 E01 E02
//
// The output goes (through a write-behind buffer) to a temporary beside the
// target and replaces the target only when every line was written and the
// file closed; a failure leaves
// neither the temporary nor a partial file, and an existing file of that
// name stays as it was.
#include <cstdio>
#include <cstring>

#include "cotepe/RegFileFields.h"
#include "cotepe/RegManager.h"
#include "format/PrintStreamTokenizer.h"
#include "reports/LogFiles.h"

namespace {

// Copies a caller's text (at most width characters) into its place of the
// texts block, which holds width + 1 bytes and was cleared before.
void CopyText(char* place, const char* text, std::size_t width) {
  if (text == nullptr) return;
  std::memcpy(place, text, BoundedLength(text, width));
}

// The name and address as the caller gave them, within their first 40 and
// 120 characters: an ESC and the character after it, and every byte 1 or 2,
// become blanks. The whole width is scanned, past the end of the text too,
// so an ESC just before the text's end blanks that end as well.
void CleanCallerText(char* text, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) {
    if (text[i] == 27) {
      text[i] = ' ';
      if (i + 1 < width) text[i + 1] = ' ';
      ++i;
    } else if (text[i] == 1 || text[i] == 2) {
      text[i] = ' ';
    }
  }
}

}  // namespace

i64 DecimalValue(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  i64 value = 0;
  constexpr i64 kLimit = 922337203685477580;  // (2^63 - 1) / 10
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (value >= kLimit) return negative ? -kLimit * 10 : kLimit * 10;
    value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

std::string SixDigits(i64 value) {
  char text[24];
  std::snprintf(text, sizeof text, "%06lld", static_cast<long long>(value));
  return text;
}

std::string TranslatedText(std::string text) {
  TranslateCp850Text(text.data(), text.size());
  return text;
}

i32 FindCotepeModel(const char* modelName) {
  if (modelName == nullptr || modelName[0] == '\0') return -1;
  for (u32 row = 0; row < kCotepeModelCount; ++row) {
    const char* name = kCotepeModelTable[row].name;
    const std::size_t length = BoundedLength(name, sizeof kCotepeModelTable[row].name);
    if (std::strncmp(modelName, name, length) == 0) return static_cast<i32>(row);
  }
  return -1;
}

void CRegManager::MakeDateTime(COleDateTime* out, const char* date, const char* time) {
  if (out == nullptr) return;
  // Texts that end early are not read past their end: they name no date.
  if (date == nullptr || time == nullptr || BoundedLength(date, 8) < 8 || BoundedLength(time, 6) < 6) {
    out->SetDateTime(0, 0, 0, 0, 0, 0);
    out->SetStatus(COleDateTime::invalid);
    return;
  }
  auto digits = [](const char* p, int count) {
    int value = 0;
    for (int i = 0; i < count; ++i) value = value * 10 + (p[i] - '0');
    return value;
  };
  out->SetDateTime(digits(date, 4), digits(date + 4, 2), digits(date + 6, 2), digits(time, 2),
                   digits(time + 2, 2), digits(time + 4, 2));
}

bool CRegManager::WriteRecordLine(const CRegRegistro& record) {
  if (outputOpen_ == 0) return false;
  std::string line(record.GetLine(), record.GetLength());
  line += "\r\n";
  if (!output_.Write(line)) {
    outputFailed_ = true;
    return false;
  }
  return true;
}

void CRegManager::SetLineHead(CRegRegistro& line, u32 recordIndex) const {
  char name[4];
  std::snprintf(name, sizeof name, "E%02u", recordIndex + 1);
  line.SetField(recordIndex, 1, name, 0);
  line.SetField(recordIndex, 2, FieldText(mfIdentification_.serialNumber), 0);
  line.SetField(recordIndex, 3, CharText(mfIdentification_.memoryLetter), 0);
  line.SetField(recordIndex, 4, FieldText(mfIdentification_.model), 0);
}

const CotepeModelRow* CRegManager::ModelRow() const {
  return modelIndex_ < kCotepeModelCount ? &kCotepeModelTable[modelIndex_] : nullptr;
}

bool CRegManager::DetailTapeAllowed(bool everyMode) const {
  const CotepeModelRow* row = ModelRow();
  if (dataRead_ == 0 || row == nullptr) return false;
  if (row->mfdFlag == 0 && (everyMode || generationMode_ != kCotepeModeRfd)) return false;
  return true;
}

std::string CRegManager::UserNumberOrIdentification(const char* userNumber) const {
  const std::string own = FieldText(userNumber, 2);
  return DecimalValue(own) > 0 ? own : FieldText(mfIdentification_.userNumber);
}

void CRegManager::ResetGeneration() {
  generationMode_ = 0;
  outputPath_.clear();
  std::memset(&fileTexts_, 0, sizeof fileTexts_);
  e03Requested_ = 0;
  range_ = {-1, -1, -1, -1};
}

void CRegManager::RestoreGenerationSettings() {
  ResetGeneration();
  output_.Abort();
  outputOpen_ = 0;
  outputFailed_ = false;
  inputPaths_.clear();
  counterWidth_ = 6;
  partialRange_ = 0;
  cat52_ = 0;
  fileVersion_ = 1;
  afterE03Flag_ = 0;
}

u32 CRegManager::GenerateFile(const std::string& outPath, const char* name, const char* address, u32 mode,
                              const char* modelName, const CotepeGenerationTexts& texts,
                              const char* startText, const char* endText) {
  // Period texts: eight characters, else eight blanks.
  auto period = [](char* out, const char* text) {
    if (text != nullptr && std::strlen(text) == 8)
      std::memcpy(out, text, 8);
    else
      std::memcpy(out, "        ", 8);
    out[8] = '\0';
  };
  period(periodStart_, startText);
  period(periodEnd_, endText);
  outputPath_ = outPath;
  generationMode_ = mode;

  std::string error;
  if (!output_.Begin(outPath, inputPaths_, &error)) {
    AppendLogMessage("Arquivo de registros tipo E não criado: " + outPath + ": " + error);
    return 0;
  }
  outputOpen_ = 1;
  outputFailed_ = false;
  workReadFailure_ = CotepeWorkReadFailure();
  // Whatever ends the call before the file is in place drops the temporary.
  struct OutputGuard {
    CRegManager* manager;
    ~OutputGuard() {
      manager->outputOpen_ = 0;
      manager->output_.Abort();
    }
  } guard{this};

  // The identification from the fiscal memory takes what it lacks from the
  // replay.
  auto complete = [](char* own, const char* replay, std::size_t width) {
    if (own[0] == '\0') std::memcpy(own, replay, width);
  };
  complete(mfIdentification_.serialNumber, replayIdentification_.serialNumber, 20);
  complete(&mfIdentification_.memoryLetter, &replayIdentification_.memoryLetter, 1);
  complete(mfIdentification_.ecfType, replayIdentification_.ecfType, 7);
  complete(mfIdentification_.brand, replayIdentification_.brand, 20);
  complete(mfIdentification_.model, replayIdentification_.model, 20);

  std::memset(&fileTexts_, 0, sizeof fileTexts_);
  CopyText(fileTexts_.crz, texts.crz, 6);
  CopyText(fileTexts_.cro, texts.cro, 6);
  CopyText(fileTexts_.coo, texts.coo, 6);
  CopyText(fileTexts_.gnf, texts.gnf, 6);
  CopyText(fileTexts_.ccf, texts.ccf, 6);
  CopyText(fileTexts_.sixth, texts.sixth, 6);
  CopyText(fileTexts_.grg, texts.grg, 6);
  CopyText(fileTexts_.ninth, texts.ninth, 6);
  CopyText(fileTexts_.cfd, texts.cfd, 6);
  CopyText(fileTexts_.grandTotal, texts.grandTotal, 18);
  CopyText(fileTexts_.ecfNumber, texts.ecfNumber, 3);
  if (fileTexts_.ecfNumber[0] == '\0') std::memcpy(fileTexts_.ecfNumber, "000", 3);

  // The caller's buffers are read, never changed: the cleaning works on
  // copies of their first 40 and 120 characters.
  if (name != nullptr) {
    char copy[40] = {};
    std::memcpy(copy, name, BoundedLength(name, sizeof copy));
    CleanCallerText(copy, sizeof copy);
    CopyText(fileTexts_.name, copy, sizeof copy);
  }
  if (address != nullptr) {
    char copy[120] = {};
    std::memcpy(copy, address, BoundedLength(address, sizeof copy));
    CleanCallerText(copy, sizeof copy);
    CopyText(fileTexts_.address, copy, sizeof copy);
  }

  // The E03 request holds for this call only.
  e03Requested_ = 0;
  if (texts.coo != nullptr && texts.option != nullptr) e03Requested_ = texts.option[0] == 'B' ? 1 : 0;
  afterE03Flag_ = 1;

  if (modelName != nullptr && modelName[0] != '\0') {
    const i32 row = FindCotepeModel(modelName);
    if (row >= 0) modelIndex_ = static_cast<u32>(row);
  }
  counterWidth_ = fileVersion_ == 2 ? 9 : 6;

  WriteE01();
  WriteE02();
  const bool fiscalMemory = mode == kCotepeModeFiscalMemory || mode == kCotepeModeBoth || mode == kCotepeModeRfd;
  const bool detailTape = mode == kCotepeModeDetailTape || mode == kCotepeModeBoth || mode == kCotepeModeRfd;
  if (fiscalMemory) {
    WriteE03();
    WriteE04();
    WriteE05();
    WriteE06();
    WriteE07();
    WriteE08();
    WriteE09();
    WriteE10();
    WriteE11();
    WriteE12();
    WriteE13();
  }
  if (detailTape || mode == kCotepeModeScanner) {
    WriteE14();
    WriteE15();
    WriteE16();
  }
  if (detailTape) {
    WriteE17();
    WriteE18();
    WriteE19();
    WriteE20();
    WriteE21();
  }

  outputOpen_ = 0;
  workFilesClosed_ = 1;
  afterWorkFilesClosed_ = 1;
  if (workReadFailure_.failed) {
    AppendLogMessage("Arquivo de registros tipo E não gravado: " + outPath +
                     ": um arquivo de trabalho não pôde ser lido: " + workReadFailure_.what);
    return 0;
  }
  if (outputFailed_ || output_.Failed() || !output_.Commit(&error)) {
    AppendLogMessage("Arquivo de registros tipo E não gravado: " + outPath +
                     (error.empty() ? std::string() : ": " + error));
    return 0;
  }
  return 1;
}
