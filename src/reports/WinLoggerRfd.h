// CWinLoggerRFD: reads an ".rfd" file (RfdFile.h) and renders it: the state
// is restored from the header (the first copy, or the second when the first
// fails its CRC), then every record is replayed and rendered in file order.
// Dates and ranges are ignored: the whole file is rendered.
#pragma once

#include <string>

#include "emulation/ParentLogger.h"
#include "format/Types.h"
#include "platform/InputFile.h"
#include "reports/RfdFile.h"
#include "reports/WinLogger.h"

struct CommandRecord;
struct EcfState;

constexpr int kRfdRecordRead = 0;
constexpr int kRfdRecordEnd = 2;
constexpr int kRfdRecordBadCrc = 3;

class CWinLoggerRFD : public CParentLogger {
 public:
  CWinLoggerRFD();
  virtual ~CWinLoggerRFD();

  int ProcessByDate(EcfTime start, EcfTime end) override;
  int ProcessByRange(u8 kind, u32 first, u32 last) override;
  int ProcessAll() override;
  void Close() override {}

  // 0 read (the file then stands at the first record), 2 failure.
  int ReadHeader(EcfState* state);
  void ParseHeader(EcfState* state, const u8* header) { ParseRfdHeader(state, header); }
  // 0 read, 2 read error or end of the file, 3 CRC error (the record skipped).
  int ReadRecord(CommandRecord* record);
  bool IsExecutable(const CommandRecord* record, const EcfState* state) const;
  virtual void RenderCommand(CommandRecord* record, EcfState* state);

  // Records replayed and rendered by the last ProcessAll.
  u32 RenderedRecords() const { return rendered_; }
  // The last ProcessAll opened the file and read a good header.
  bool HeaderRead() const { return headerRead_; }

  // Identification of the printer at the end of the file (filled by
  // ProcessAll after the last record; the constructor values otherwise).
  // The layout of the section loggers; the ".rfd" file gives no COO, GNF,
  // CCF or GRG (they stay "000000"), a blank additional-memory letter and a
  // 14-character CNPJ.
  WinLoggerIdentity identity;
  char fourChars[4] = {' ', ' ', ' ', ' '};  // the header's UF and two blanks
  u32 userNumber = 1;

 protected:
  // A record that the printer refused: a line in the report here.
  virtual void ReportRefused(u8 code);


 private:
  void FillRfdIdentity(const EcfState& state);
  bool ReadBytes(u8* out, std::size_t length);

  platform::InputFile file_;
  RfdScrambler scrambler_{};
  u64 position_ = 0;
  u32 rendered_ = 0;
  bool headerRead_ = false;
};
