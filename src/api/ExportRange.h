// The part of the detail tape that an export covers, as its entry point was
// called: the whole tape, the documents of user kind numbered first to last
// (COO), or the days of two date texts. The texts are converted when the
// export runs, after its input is prepared.
#pragma once

#include "format/Types.h"
#include "platform/OleTypes.h"
#include "reports/ExportContext.h"

struct ExportRange {
  int mode = kReportWhole;         // kReportWhole, kReportByRange or kReportByDate
  u8 kind = 0;                     // kReportByRange: the user of the documents
  u32 first = 0;                   // kReportByRange: first COO
  u32 last = 0;                    // kReportByRange: last COO
  const char* startText = nullptr; // kReportByDate: first day, as the caller wrote it
  const char* endText = nullptr;   // kReportByDate: last day, as the caller wrote it

  static ExportRange Whole() { return ExportRange{}; }
  static ExportRange ByCoo(u8 kind, u32 first, u32 last) {
    ExportRange r;
    r.mode = kReportByRange;
    r.kind = kind;
    r.first = first;
    r.last = last;
    return r;
  }
  static ExportRange ByDate(const char* startText, const char* endText) {
    ExportRange r;
    r.mode = kReportByDate;
    r.startText = startText;
    r.endText = endText;
    return r;
  }

  // A date range's texts as dates: false when either does not convert (the
  // export answers kReportBadDate). Other modes leave start and end alone.
  bool ConvertDates(COleDateTime* start, COleDateTime* end) const {
    return mode != kReportByDate || (ConvertDateText(startText, start) && ConvertDateText(endText, end));
  }
};
