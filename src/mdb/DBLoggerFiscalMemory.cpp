// The rows of a fiscal-memory reading (command 8): its Documentos and
// LeiturasMemoriaFiscal rows, the four lists of small fiscal-memory records
// (restarts, detail-tape prints, software-basic versions, MFD serial
// numbers), one ContribuintesPorLeitMF row per taxpayer registration, and for
// the reading's range one ReducoesPorLeitMF row per Z reduction with its
// rate rows, the monthly sums (ResumoMensalRedZ) and the sums of each
// taxpayer's period (ResumoGeralRedZ). The rows come from the emulated
// fiscal memory, the fiscal-memory part of the dump; the counter head of the
// state's identification block says how far the memory was written when the
// printer ran the reading, so later records stay out.
//
// Command 8: bytes 2..7 the start of the range, bytes 8..13 its end, as
// DDMMYY dates, or, when bytes 2..3 are "00", CRZ numbers (the first in
// bytes 4..7, the last in bytes 10..13). Byte 14 (complete or simplified)
// does not change the rows.
//
// Every row of the reading carries its COO and start time ("contCOO" /
// "HoraInicio" in its own rows, "contCOOLeitMF" / "HoraInicioLeitMF" in the
// others).
#include <cstdio>
#include <cstring>

#include "emulation/ModuleObjects.h"
#include "fiscalmemory/EmulatedMf.h"
#include "format/CommandRecord.h"
#include "format/FieldHelpers.h"
#include "format/ModuleGlobals.h"
#include "mdb/DBLogger.h"
#include "mdb/DBLoggerRows.h"
#include "mdb/DaoErrorReport.h"
#include "state/EcfState.h"

using namespace mdbrows;

namespace {

constexpr u8 kKindReducaoZ = '0';
constexpr u8 kKindTaxpayer = 12;
constexpr u8 kKindRestart = 3;
constexpr std::size_t kHeadSize = 9;

EmulatedMf& Mf() { return g_MfEmulationContext.mf; }
i32 RecordAreaSlots() { return static_cast<i32>(EmulatedMf::RecordAreaSlots()); }

// The head of a record-area slot: its CRZ, kind and time.
struct SlotHead {
  u32 status = kMfEmpty;
  u16 crz = 0;
  u8 kind = 0;
  EcfTime time{0u};
};
SlotHead Probe(i32 index) {
  SlotHead h;
  u8 head[kHeadSize] = {};
  h.status = Mf().ProbeReducaoZ(head, static_cast<i16>(index));
  if (h.status == kMfRead) {
    h.crz = MfGetU16(head + 2);
    h.kind = head[4];
    h.time = EcfTime(MfGetU32(head + 5));
  }
  return h;
}

// A daylight-saving byte of the fiscal memory: 0 is written as a blank.
COleVariant Daylight(u8 flag) { return Byte(flag == 0 ? ' ' : flag); }

// "%02d.%02d.%02d" of the three version bytes; a part beyond two digits
// (a record that does not hold a version) reads "??", so the text always
// fits its eight-character field.
std::string VersionText(const u8* version) {
  char text[9];
  char* p = text;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) *p++ = '.';
    if (version[i] > 99) {
      *p++ = '?';
      *p++ = '?';
    } else {
      *p++ = static_cast<char>('0' + version[i] / 10);
      *p++ = static_cast<char>('0' + version[i] % 10);
    }
  }
  *p = '\0';
  return text;
}

// The totalizer name of a rate: the tax kind letter and the rate text.
std::string RateName(u16 rate, u8 kind) {
  return std::string(1, kind != 0 ? 'S' : 'T') + RateText(rate);
}

constexpr const char* kFixedNames[] = {"F", "I", "N", "FS", "IS", "NS"};
constexpr std::size_t kFixedFirst = 16;  // F in the 22 partial totals of a Z reduction

// The grand total of the nearest Z reduction before slot 'from' (searched
// down to slot 1): a taxpayer registration ends the search with none. found
// tells whether one was met; time its time.
struct PreviousReduction {
  bool found = false;
  Int96 grandTotal{};
  EcfTime time{0u};
};
PreviousReduction FindPreviousReduction(i32 from) {
  PreviousReduction p;
  for (i32 j = from - 1; j >= 1; --j) {
    const SlotHead h = Probe(j);
    if (h.kind == kKindTaxpayer) break;
    if (h.kind != kKindReducaoZ) continue;
    MfRecord r;
    if (Mf().ReadReducaoZ(&r, static_cast<u16>(j)) == kMfBad) continue;
    p.found = true;
    p.grandTotal = r.gt;
    p.time = r.GetTime();
    break;
  }
  return p;
}

// The discount, surcharge, cancellation, non-fiscal and grand totals of a
// decoded Z reduction, in the order the sums take them.
void FixedTotals(const MfRecord& r, Int96 out[8]) {
  out[0] = r.dt;
  out[1] = r.ds;
  out[2] = r.at;
  out[3] = r.as;
  out[4] = r.ct;
  out[5] = r.cs;
  out[6] = r.on;
  out[7] = r.gt;
}

// The range of a reading: by dates (the start day at 00:00:00 to the end day
// at 23:59:59) or by CRZ numbers.
struct ReadingRange {
  bool byCrz = false;
  u32 start = 0;
  u32 end = 0;
  u32 KeyOf(const SlotHead& h) const { return byCrz ? h.crz : h.time.value; }
};

u32 DayBound(const u8* ddmmyy, u8 hour, u8 minute, u8 second) {
  const u8 yy = ParseTwoDigits(reinterpret_cast<const char*>(ddmmyy + 4));
  PackedDateTime t(EcfTime(0u));
  t.Set(second, minute, hour, ParseTwoDigits(reinterpret_cast<const char*>(ddmmyy)), t.weekday,
        ParseTwoDigits(reinterpret_cast<const char*>(ddmmyy + 2)),
        static_cast<u16>(yy >= 98 ? 1900 + yy : 2000 + yy));
  return EcfTime(t).value;
}

ReadingRange RangeOf(const CommandRecord& record) {
  ReadingRange range;
  const u8* c = record.command;
  if (c[2] == '0' && c[3] == '0') {
    range.byCrz = true;
    range.start = ParseDecimalDigits(c + 4, 4);
    range.end = ParseDecimalDigits(c + 10, 4);
  } else {
    range.start = DayBound(c + 2, 0, 0, 0);
    range.end = DayBound(c + 8, 23, 59, 59);
  }
  return range;
}

// The sums' fixed totals as the summary rows take them.
void SetSummaryTotals(CDaoRecordset& row, ReducaoZTotals& sums) {
  row.SetFieldValue("DescontosICMS", Currency(*sums.GetDescontosIcms()));
  row.SetFieldValue("DescontosISSQN", Currency(*sums.GetDescontosIssqn()));
  row.SetFieldValue("AcrescimosICMS", Currency(*sums.GetAcrescimosIcms()));
  row.SetFieldValue("AcrescimosISSQN", Currency(*sums.GetAcrescimosIssqn()));
  row.SetFieldValue("CancelamentosICMS", Currency(*sums.GetCancelamentosIcms()));
  row.SetFieldValue("CancelamentosISSQN", Currency(*sums.GetCancelamentosIssqn()));
  row.SetFieldValue("OperacoesNF", Currency(*sums.GetOperacoesNf()));
  row.SetFieldValue("VendaBruta", Currency(*sums.GetVendaBruta()));
}

void AddRateRow(CDaoRecordset& rs, const char* type, std::int32_t key, const std::string& name, const Int96& amount) {
  if (amount.IsZero()) return;
  rs.AddNew();
  rs.SetFieldValue("TipoTotal", COleVariant(type));
  rs.SetFieldValue("CodTotalizador", COleVariant(key));
  rs.SetFieldValue("Aliquota", COleVariant(name));
  rs.SetFieldValue("ValorTotal", Currency(amount));
  rs.Update();
}

// The rate rows of a summary: the fixed totalizers first, then every rate
// entry of the sums.
void AddSummaryRateRows(CDaoDatabase* db, const char* type, std::int32_t key, ReducaoZTotals& sums) {
  CDaoRecordset rs(db);
  rs.Open(dbOpenDynaset, "SELECT TOP 1 * FROM TotalizacaoAliquotas", dbAppendOnly);
  if (rs.CanUpdate()) {
    Int96* fixed[] = {sums.GetTotalF(), sums.GetTotalI(), sums.GetTotalN(),
                      sums.GetTotalFS(), sums.GetTotalIS(), sums.GetTotalNS()};
    for (std::size_t i = 0; i < 6; ++i) AddRateRow(rs, type, key, kFixedNames[i], *fixed[i]);
    for (i16 i = 0; i < static_cast<i16>(kReducaoZRateEntries); ++i) {
      AddRateRow(rs, type, key, RateName(sums.GetRateValue(i), sums.GetRateKind(i)), *sums.GetRateTotal(i));
    }
  }
  rs.Close();
}


}  // namespace

bool CDBLogger::LogFiscalMemoryReading(CommandRecord* record, EcfState* state) {
  // The fiscal memory of this stretch is missing or another printer's: only
  // the document is kept, and the command stands whatever became of it.
  if (g_MfUnavailable) {
    WriteDocumentRow(record, state);
    return true;
  }
  if (!WriteDocumentRow(record, state)) return false;

  const EcfIdentification& id = state->identification;
  const COleVariant start = Date(StartOf(*record));
  bool result = true;

  // The reading's own row, with its four lists written while it is added.
  const bool readingWritten = TAVI_DAO_GUARD([&] {
    CDaoRecordset rs(Database());
    rs.Open(dbOpenDynaset, "SELECT TOP 1 * FROM LeiturasMemoriaFiscal", dbAppendOnly);
    if (!rs.CanUpdate()) {
      result = false;
      rs.Close();
      return true;
    }
    rs.AddNew();
    rs.SetFieldValue("HoraInicio", start);
    rs.SetFieldValue("contCOO", Long(state->GetCoo()));
    rs.SetFieldValue("contGNF", Long(state->gnf));
    rs.SetFieldValue("contCRO", Integer(state->cro));
    rs.SetFieldValue("contCRZ", Integer(state->GetCrz()));
    rs.SetFieldValue("contCFD", Long(state->cfd));
    if (!WriteRestartRows(state)) result = false;
    if (!WriteMfdPrintRows(state)) result = false;
    if (!WriteSbVersionRows(state)) result = false;
    if (!WriteMfdSerialRows(state)) result = false;
    u8 sb[kMfSbVersionRecordSize] = {};
    rs.SetFieldValue("VersaoSBInicial", COleVariant(Mf().ReadSbVersionRecord(sb, 0) == kMfRead
                                                        ? VersionText(sb + offsetof(MfSbVersionRecord, version))
                                                        : std::string("??.??.??")));
    // The taxpayer record in force: an empty slot (a memory without a
    // registration) leaves its three fields Null.
    MfRecord taxpayer;
    const u32 status = Mf().ReadReducaoZ(&taxpayer, id.GetLastTaxpayerRecordIndex());
    if (status == kMfBad) {
      rs.SetFieldValue("CodificacaoGT", COleVariant("??????????"));
    } else if (status == kMfRead) {
      rs.SetFieldValue("DataProgGT", Date(taxpayer.GetTime()));
      rs.SetFieldValue("HorarioVerao", Daylight(taxpayer.user.daylightSaving));
      SetText(rs, "CodificacaoGT", FieldText(reinterpret_cast<const u8*>(taxpayer.user.codeWord), 10));
    }
    rs.SetFieldValue("RedZRestantes", Integer(id.GetRemainingReductions()));
    rs.Update();
    rs.Close();
    return true;
  });
  if (!readingWritten || !result) return false;

  const ReadingRange range = RangeOf(*record);
  return TAVI_DAO_GUARD([&] {
    CDaoRecordset taxpayers(Database());
    CDaoRecordset reductions(Database());
    taxpayers.Open(dbOpenDynaset, "SELECT TOP 1 * FROM ContribuintesPorLeitMF", dbAppendOnly);
    reductions.Open(dbOpenDynaset, "SELECT TOP 1 * FROM ReducoesPorLeitMF ORDER BY IDReducaoZ DESC");
    if (!taxpayers.CanUpdate() || !reductions.CanUpdate()) {
      taxpayers.Close();
      reductions.Close();
      return true;
    }

    // First pass: the taxpayer rows, and the range as slot indexes.
    u16 first = 0;
    u16 last = 0;
    u16 count = 0;
    u16 order = 0;
    bool taxpayersEnded = false;
    bool rangeEnded = false;
    // A taxpayer row is being added until the next registration or the end
    // of the pass gives its grand total.
    bool pending = false;
    for (i32 i = 0; i < RecordAreaSlots(); ++i) {
      const SlotHead h = Probe(i);
      if (h.status != kMfRead) break;
      if (!taxpayersEnded && h.kind == kKindTaxpayer) {
        if (pending) {
          const PreviousReduction before = FindPreviousReduction(i);
          taxpayers.SetFieldValue("ValorGT", Currency(before.found ? before.grandTotal : Int96()));
          taxpayers.Update();
          pending = false;
        }
        MfRecord r;
        if (i > id.GetLastTaxpayerRecordIndex()) {
          taxpayersEnded = true;
        } else if (Mf().ReadReducaoZ(&r, static_cast<u16>(i)) != kMfBad) {
          ++count;
          const MfUserPayload& u = r.user;
          taxpayers.AddNew();
          taxpayers.SetFieldValue("contCOOLeitMF", Long(state->GetCoo()));
          taxpayers.SetFieldValue("HoraInicioLeitMF", start);
          taxpayers.SetFieldValue("Ordem", Integer(count));
          taxpayers.SetFieldValue("contCRO", Integer(u.GetCro()));
          SetText(taxpayers, "CNPJ", FieldText(reinterpret_cast<const u8*>(u.cnpj), sizeof u.cnpj));
          SetText(taxpayers, "InscEstadual", FieldText(reinterpret_cast<const u8*>(u.ie), sizeof u.ie));
          SetText(taxpayers, "InscMunicipal", FieldText(reinterpret_cast<const u8*>(u.im), sizeof u.im));
          SetText(taxpayers, "CodificacaoGT", FieldText(reinterpret_cast<const u8*>(u.codeWord), sizeof u.codeWord));
          SetText(taxpayers, "TipoImpressora", FieldText(&u.printerKind, 1));
          SetText(taxpayers, "UF", FieldText(reinterpret_cast<const u8*>(u.uf), sizeof u.uf));
          taxpayers.SetFieldValue("DataHoraProg", Date(r.GetTime()));
          taxpayers.SetFieldValue("HorarioVerao", Daylight(u.daylightSaving));
          pending = true;
        }
      }
      const u32 key = range.KeyOf(h);
      if (first == 0) {
        if (h.kind == kKindTaxpayer) order = count;
        if (key >= range.start) first = last = static_cast<u16>(i);
      } else if (key <= range.end && !rangeEnded) {
        if (i > id.GetLastZRecordIndex()) {
          rangeEnded = true;
        } else {
          last = static_cast<u16>(i);
          if (h.kind == kKindTaxpayer) order = count;
        }
      }
    }
    if (pending) {
      Int96 gt;
      taxpayers.SetFieldValue("ValorGT", Currency(*state->GetGrandTotal(&gt)));
      taxpayers.Update();
    }

    if (!WriteReadingReductions(first, last, order, start, state, reductions)) result = false;
    taxpayers.Close();
    reductions.Close();
    return true;
  }) && result;
}

bool CDBLogger::WriteReadingReductions(u16 first, u16 last, u16 order, const COleVariant& start, EcfState* state,
                                       CDaoRecordset& reductions) {
  bool result = true;
  ReducaoZTotals monthly;
  ReducaoZTotals general;
  PackedDateTime lastDecoded(EcfTime(0u));
  lastDecoded.month = 0;
  lastDecoded.year = 0;
  for (i32 k = static_cast<i16>(last); k >= static_cast<i16>(first); --k) {
    const PreviousReduction before = FindPreviousReduction(k);
    const PackedDateTime previous(before.time);
    const u16 previousYear = before.found ? previous.year : 0;
    const u8 previousMonth = before.found ? previous.month : 0;
    monthly.SetPeriodGrandTotal(before.grandTotal);

    MfRecord r;
    const u32 status = Mf().ReadReducaoZ(&r, static_cast<u16>(k));
    if (status == kMfEmpty) break;
    if (status == kMfBad) continue;
    const PackedDateTime when(r.GetTime());
    lastDecoded = when;

    if (r.GetKind() == kKindReducaoZ) {
      Int96 gross = r.gt;
      gross -= before.grandTotal;
      std::int32_t key = 0;
      reductions.AddNew();
      reductions.SetFieldValue("contCOOLeitMF", Long(state->GetCoo()));
      reductions.SetFieldValue("HoraInicioLeitMF", start);
      reductions.SetFieldValue("OrdemContribuinte", Integer(order));
      reductions.SetFieldValue("contCRZ", Integer(r.GetCrz()));
      reductions.SetFieldValue("contCOORedZ", Long(r.coo));
      reductions.SetFieldValue("contCRO", Integer(static_cast<u16>(r.cro)));
      reductions.SetFieldValue("DescontosICMS", Currency(r.dt));
      reductions.SetFieldValue("DescontosISSQN", Currency(r.ds));
      reductions.SetFieldValue("AcrescimosICMS", Currency(r.at));
      reductions.SetFieldValue("AcrescimosISSQN", Currency(r.as));
      reductions.SetFieldValue("CancelamentosICMS", Currency(r.ct));
      reductions.SetFieldValue("CancelamentosISSQN", Currency(r.cs));
      reductions.SetFieldValue("OperacoesNF", Currency(r.on));
      reductions.SetFieldValue("VendaBruta", Currency(gross));
      reductions.SetFieldValue("DataHora", Date(r.GetTime()));
      reductions.SetFieldValue("HorarioVerao", Daylight(r.daylightSaving));
      reductions.Update();
      reductions.Requery();
      std::int64_t id = 0;
      if (!reductions.IsEOF() && reductions.GetFieldValue("IDReducaoZ").GetInteger(&id)) {
        key = static_cast<std::int32_t>(id);
      }
      if (!WriteReducaoZRateRows(r, key)) result = false;

      Int96 fixed[8];
      FixedTotals(r, fixed);
      monthly.AddReducaoZ(r.partial, fixed, r.rates, r.ratesIssqn);
      // The first reduction of its month closes the month after it.
      if (previousYear != 0 &&
          (previousYear < when.year || (previousYear == when.year && previousMonth < when.month))) {
        general.Add(monthly);
        if (!WriteMonthlySummary(&monthly, state, order, when.month, when.year)) result = false;
        monthly.Clear();
      }
    } else if (r.GetKind() == kKindTaxpayer) {
      // The period of the newer taxpayer begins at its registration.
      --order;
      if (order != 0) {
        monthly.SetPeriodGrandTotal(Int96());
        general.Add(monthly);
        if (!WriteMonthlySummary(&monthly, state, static_cast<u16>(order + 1), when.month, when.year)) result = false;
        if (!WriteGeneralSummary(&general, state, static_cast<u16>(order + 1))) result = false;
        monthly.Clear();
        general.Clear();
      }
    }
  }
  general.Add(monthly);
  if (!WriteMonthlySummary(&monthly, state, order, lastDecoded.month, lastDecoded.year)) result = false;
  if (!WriteGeneralSummary(&general, state, order)) result = false;
  return result;
}

bool CDBLogger::WriteReducaoZRateRows(const MfRecord& reduction, std::int32_t key) {
  return TAVI_DAO_GUARD([&] {
    CDaoRecordset rs(Database());
    rs.Open(dbOpenDynaset, "SELECT TOP 1 * FROM TotalizacaoAliquotas", dbAppendOnly);
    if (rs.CanUpdate()) {
      for (std::size_t i = 0; i < kMfZRateCount; ++i) {
        AddRateRow(rs, "Z", key, RateName(reduction.rates[i], reduction.ratesIssqn[i]), reduction.partial[i]);
      }
      for (std::size_t i = 0; i < 6; ++i) AddRateRow(rs, "Z", key, kFixedNames[i], reduction.partial[kFixedFirst + i]);
    }
    rs.Close();
    return true;
  });
}

bool CDBLogger::WriteMonthlySummary(ReducaoZTotals* sums, EcfState* state, u16 order, u8 month, u16 year) {
  return WriteSummary(sums, state, order, true, month, year);
}

bool CDBLogger::WriteGeneralSummary(ReducaoZTotals* sums, EcfState* state, u16 order) {
  return WriteSummary(sums, state, order, false, 0, 0);
}

bool CDBLogger::WriteSummary(ReducaoZTotals* sums, EcfState* state, u16 order, bool monthly, u8 month, u16 year) {
  return TAVI_DAO_GUARD([&] {
    const COleVariant start = DocumentStart(state->GetCoo());
    std::int32_t key = 0;
    const bool keyed = AppendKeyed(
        Database(),
        monthly ? "SELECT TOP 1 * FROM ResumoMensalRedZ ORDER BY IDResumoMensal DESC"
                : "SELECT TOP 1 * FROM ResumoGeralRedZ ORDER BY IDResumoGeral DESC",
        monthly ? "IDResumoMensal" : "IDResumoGeral", &key, [&](CDaoRecordset& row) {
          row.SetFieldValue("contCOOLeitMF", Long(state->GetCoo()));
          row.SetFieldValue("HoraInicioLeitMF", start);
          row.SetFieldValue("OrdemContribuinte", Integer(order));
          if (monthly) {
            row.SetFieldValue("Mes", Integer(month));
            row.SetFieldValue("Ano", Integer(year));
          }
          SetSummaryTotals(row, *sums);
        });
    // A summary whose key reads Null keeps its row without rate rows.
    if (keyed) AddSummaryRateRows(Database(), monthly ? "M" : "G", key, *sums);
    return true;
  });
}

// --- the four lists -----------------------------------------------------------

namespace {

// Appends one row per record that read(i, row) accepts, for i from 0 to
// bound: read gives the record's status (6 ends the list, 5 leaves the
// record out) and sets the row's own fields when it is 2. A restart list
// answers 5 for a slot of another kind.
template <class Read>
void AppendList(CDBLogger& logger, const char* table, u32 coo, i32 bound, Read&& read) {
  const COleVariant start = logger.DocumentStart(coo);
  CDaoRecordset rs(logger.Database());
  rs.Open(dbOpenDynaset, std::string("SELECT TOP 1 * FROM ") + table, dbAppendOnly);
  if (rs.CanUpdate()) {
    for (i32 i = 0; i <= bound; ++i) {
      bool added = false;
      const u32 status = read(i, rs, [&] {
        rs.AddNew();
        added = true;
        rs.SetFieldValue("contCOOLeitMF", Long(coo));
        rs.SetFieldValue("HoraInicioLeitMF", start);
      });
      if (status == kMfEmpty) break;
      if (added) rs.Update();
    }
  }
  rs.Close();
}

}  // namespace

bool CDBLogger::WriteRestartRows(EcfState* state) {
  return TAVI_DAO_GUARD([&] {
    AppendList(*this, "ReinicioPorLeitMF", state->GetCoo(), state->identification.GetLastRestartRecord(),
               [&](i32 i, CDaoRecordset& row, auto&& begin) {
                 const SlotHead h = Probe(i);
                 if (h.status != kMfRead || h.kind != kKindRestart) return h.status;
                 MfRecord r;
                 const u32 status = Mf().ReadReducaoZ(&r, static_cast<u16>(i));
                 if (status != kMfRead) return status;
                 begin();
                 row.SetFieldValue("contCRO", Integer(r.restart.GetCro()));
                 row.SetFieldValue("DataHora", Date(r.GetTime()));
                 row.SetFieldValue("HorarioVerao", Daylight(r.restart.daylightSaving));
                 row.SetFieldValue("ErroMemTrabalho", COleVariant::Boolean(r.restart.flag != 0));
                 return status;
               });
    return true;
  });
}

bool CDBLogger::WriteMfdPrintRows(EcfState* state) {
  const EcfIdentification& id = state->identification;
  // No print record at all: the last index and the next free slot are 0.
  const i32 bound = id.GetLastMfdPrintRecord() == 0 && id.GetFreeMfdPrintSlot() == 0 ? -1 : id.GetLastMfdPrintRecord();
  return TAVI_DAO_GUARD([&] {
    AppendList(*this, "ImpressaoMFDPorLeitMF", state->GetCoo(), bound, [&](i32 i, CDaoRecordset& row, auto&& begin) {
      MfMfdPrintRecord r;
      const u32 status = Mf().ReadMfdPrintRecord(reinterpret_cast<u8*>(&r), static_cast<i16>(i));
      if (status != kMfRead) return status;
      begin();
      row.SetFieldValue("contCOOi", Long(r.GetFirstCoo()));
      row.SetFieldValue("contCOOf", Long(r.GetLastCoo()));
      row.SetFieldValue("DataHora", Date(r.head.GetTime()));
      row.SetFieldValue("HorarioVerao", Daylight(r.head.daylightSaving));
      return status;
    });
    return true;
  });
}

bool CDBLogger::WriteSbVersionRows(EcfState* state) {
  return TAVI_DAO_GUARD([&] {
    AppendList(*this, "VersoesSBPorLeitMF", state->GetCoo(), state->identification.GetLastSbVersionRecord(),
               [&](i32 i, CDaoRecordset& row, auto&& begin) {
                 MfSbVersionRecord r;
                 const u32 status = Mf().ReadSbVersionRecord(reinterpret_cast<u8*>(&r), static_cast<i16>(i));
                 if (status != kMfRead) return status;
                 begin();
                 row.SetFieldValue("VersaoSB", COleVariant(VersionText(r.version)));
                 row.SetFieldValue("DataHora", Date(r.head.GetTime()));
                 row.SetFieldValue("HorarioVerao", Daylight(r.head.daylightSaving));
                 return status;
               });
    return true;
  });
}

bool CDBLogger::WriteMfdSerialRows(EcfState* state) {
  return TAVI_DAO_GUARD([&] {
    AppendList(*this, "NSMFDsPorLeitMF", state->GetCoo(), state->identification.GetLastMfdSerialRecord(),
               [&](i32 i, CDaoRecordset& row, auto&& begin) {
                 MfMfdSerialRecord r;
                 const u32 status = Mf().ReadMfdSerialRecord(reinterpret_cast<u8*>(&r), static_cast<i16>(i));
                 if (status != kMfRead) return status;
                 begin();
                 SetText(row, "mfdNumSerie",
                         FieldText(reinterpret_cast<const u8*>(r.serialNumber), sizeof r.serialNumber));
                 row.SetFieldValue("DataHora", Date(r.head.GetTime()));
                 row.SetFieldValue("HorarioVerao", Daylight(r.head.daylightSaving));
                 return status;
               });
    return true;
  });
}
