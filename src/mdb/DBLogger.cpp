// CDBLogger core: the transaction of a command, its AppTableA row and the
// Documentos row that every document handler writes first.
#include "mdb/DBLogger.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "format/CommandRecord.h"
#include "format/OleConversions.h"
#include "mdb/DBLoggerRows.h"
#include "mdb/DaoErrorReport.h"
#include "mdb/ReportSchema.h"
#include "dao/DaoDatabase.h"
#include "dao/DaoRecordset.h"
#include "state/EcfState.h"

using namespace mdbrows;

CDBLogger::CDBLogger(CDaoDatabase* db)
    : storeEcfKey(g_DefaultStoreEcfId), clicheKey(g_DefaultClicheId), taxpayerKey(0), db_(db) {}

CDBLogger::~CDBLogger() = default;

bool CDBLogger::ProcessCommand(CommandRecord* record, EcfState* state) {
  // Once the storage has failed no command can be kept (the report fails
  // when the database closes): the rest of the walk writes nothing.
  if (db_->StorageFailed() || commandRowsLost_) return false;
  // A statement's worth of command rows is written before the command
  // begins, outside its transaction: its rollback cannot take them.
  if (commandRows_.size() >= kDaoRowsPerAppend && !FlushCommandRows()) return false;
  // The handlers work on a copy: they may zero-fill and blank its bytes.
  // The copy's room is the logger's, made once.
  if (!scratchRecord_) {
    scratchRecord_.reset(new (std::nothrow) CommandRecord);
    if (!scratchRecord_) {
      ReportOutOfMemory(__FILE__, __LINE__);
      return false;
    }
  }
  CommandRecord* const copy = scratchRecord_.get();
  *copy = *record;
  CDaoWorkspace* workspace = db_->m_pWorkspace;
  newDocuments_.clear();
  newCatalogue_.clear();
  inCommand_ = true;
  struct CommandEnd {
    bool& inCommand;
    ~CommandEnd() { inCommand = false; }
  } end{inCommand_};
  if (!TAVI_DAO_GUARD([&] {
        workspace->BeginTrans();
        return true;
      })) {
    return false;
  }
  const std::size_t rowsBefore = commandRows_.size();
  const std::size_t bytesBefore = commandBytes_.size();
  bool kept = WriteCommandRow(copy);
  if (kept) {
    const DBCommandHandlerEntry& row = DBCommandHandlerTable[copy->command[1]];
    kept = (this->*row.handler)(copy, state);
  }
  if (kept) {
    // A transaction that the engine had to give up fails here (3034).
    kept = TAVI_DAO_GUARD([&] {
      workspace->CommitTrans();
      return true;
    });
  }
  if (!kept && workspace->InTransaction()) {
    TAVI_DAO_GUARD([&] {
      workspace->Rollback();
      return true;
    });
  }
  // The documents of a command that is kept become known; those of one
  // rolled back are gone with it, as is its AppTableA row.
  inCommand_ = false;
  if (!kept) {
    commandRows_.resize(rowsBefore);
    commandBytes_.resize(bytesBefore);
  }
  if (kept) {
    for (auto& [coo, ref] : newDocuments_) NoteDocument(coo, std::move(ref));
    for (auto& [key, id] : newCatalogue_) catalogue_.emplace(std::move(key), id);
  }
  newDocuments_.clear();
  newCatalogue_.clear();
  return kept;
}

void CDBLogger::StoredTime(EcfTime time, char (&text)[19], std::uint8_t* size) {
  if (time == EcfTime(0u)) {
    *size = 0;  // a command recorded without a time has Null times
    return;
  }
  if (!timeHeld_ || heldTime_ != time) {
    // The text a record set stores for the time's Date value. A time is a
    // valid date of 1970 to 2106, whose text always has the 19 characters
    // of the field's rule.
    const std::string stored = platform::dao::FormatStoredDate(EcfTimeToOleDateTime(time));
    std::memcpy(heldText_, stored.data(), sizeof heldText_);
    heldTime_ = time;
    timeHeld_ = true;
  }
  std::memcpy(text, heldText_, sizeof text);
  *size = sizeof text;
}

bool CDBLogger::WriteCommandRow(const CommandRecord* record) {
  std::size_t length = record->length;
  if (length > CommandRecord::kCommandCapacity) length = CommandRecord::kCommandCapacity;
  const std::size_t size = length > 2 ? length - 2 : 0;
  CommandRow row;
  row.id = record->command[1];
  StoredTime(StartOf(*record), row.start, &row.startSize);
  StoredTime(EndOf(*record), row.end, &row.endSize);
  return TAVI_DAO_GUARD([&] {
    row.offset = commandBytes_.size();
    row.size = size;
    commandBytes_.insert(commandBytes_.end(), record->command + 2, record->command + 2 + size);
    commandRows_.push_back(row);
    return true;
  });
}

bool CDBLogger::FlushCommandRows() {
  if (commandRowsLost_) return false;
  if (commandRows_.empty()) return true;
  static const std::vector<std::string> kColumns = {"id", "start", "end", "data"};
  const bool written = TAVI_DAO_GUARD([&] {
    commandCells_.clear();
    commandCells_.reserve(commandRows_.size() * kColumns.size());
    using Cell = CDaoDatabase::AppendCell;
    for (const CommandRow& row : commandRows_) {
      commandCells_.push_back(Cell{Cell::kInteger, row.id, nullptr, 0});
      commandCells_.push_back(row.startSize != 0 ? Cell{Cell::kText, 0, row.start, row.startSize} : Cell{});
      commandCells_.push_back(row.endSize != 0 ? Cell{Cell::kText, 0, row.end, row.endSize} : Cell{});
      commandCells_.push_back(Cell{Cell::kBlob, 0, commandBytes_.data() + row.offset, row.size});
    }
    db_->AppendRows("AppTableA", kColumns, commandCells_.data(), commandRows_.size());
    return true;
  });
  commandRows_.clear();
  commandBytes_.clear();
  if (!written) commandRowsLost_ = true;
  return written;
}

bool CDBLogger::IgnoreCommand(CommandRecord* /*record*/, EcfState* /*state*/) { return true; }

bool CDBLogger::WriteDocumentRow(const CommandRecord* record, EcfState* state) {
  return TAVI_DAO_GUARD([&] {
    const bool added = Append(appenders_, db_, "Documentos", [&](CDaoRecordset& row) {
      const EcfIdentification& id = state->identification;
      row.SetFieldValue("contCOO", Long(state->GetCoo()));
      row.SetFieldValue("HoraInicio", Date(StartOf(*record)));
      row.SetFieldValue("HoraTermino", Date(EndOf(*record)));
      row.SetFieldValue("HorarioVerao", Byte(state->daylightSaving));
      row.SetFieldValue("TipoDocumento", Byte(record->command[1]));
      SetText(row, "NumSerieECF", FieldText(reinterpret_cast<const u8*>(id.serialNumber), sizeof id.serialNumber));
      row.SetFieldValue("CodECFLoja", COleVariant(storeEcfKey));
      row.SetFieldValue("CodContribuinte", COleVariant(taxpayerKey));
      row.SetFieldValue("CodCliche", COleVariant(clicheKey));
      const char* v = state->firmwareVersion;
      const char version[9] = {v[0], v[1], '.', v[2], v[3], '.', v[4], v[5], '\0'};
      // A version with a zero byte ends there.
      SetText(row, "VersaoSoftware", std::string(version));
      SetText(row, "TotalizadorGeral", CodedGrandTotal(*state));
    });
    if (added) {
      // The row just added is the last one the database added.
      DocumentRef ref;
      ref.SetStart(Date(StartOf(*record)));
      ref.rowid = db_->LastInsertRowId();
      lastDocumentRowid_ = ref.rowid;
      if (inCommand_) {
        newDocuments_.emplace_back(state->GetCoo(), std::move(ref));
      } else {
        NoteDocument(state->GetCoo(), std::move(ref));
      }
    }
    return true;
  });
}

namespace {

// Null stands before every date, as in the table's descending order.
bool StartsNoEarlier(const CDBLogger::DocumentRef& a, const CDBLogger::DocumentRef& b) {
  if (!b.hasDate) return true;
  if (!a.hasDate) return false;
  return a.date >= b.date;
}

}  // namespace

void CDBLogger::NoteDocument(u32 coo, DocumentRef ref) {
  const auto known = documents_.find(coo);
  if (known == documents_.end()) {
    documents_.emplace(coo, std::move(ref));
  } else if (StartsNoEarlier(ref, known->second)) {
    known->second = std::move(ref);
  }
}

void CDBLogger::NoteReceiptRow(u32 coo, bool ticket) {
  DocumentRef* ref = nullptr;
  if (inCommand_) {
    for (auto it = newDocuments_.rbegin(); it != newDocuments_.rend() && ref == nullptr; ++it) {
      if (it->first == coo) ref = &it->second;
    }
  } else {
    const auto known = documents_.find(coo);
    if (known != documents_.end()) ref = &known->second;
  }
  // Only beside the document row just added (a document that was not the
  // newest of its COO was not kept).
  if (ref == nullptr || ref->rowid != lastDocumentRowid_) return;
  ref->receiptRowid = db_->LastInsertRowId();
  ref->ticket = ticket;
}

bool CDBLogger::NewestReceiptRowid(u32 coo, bool ticket, std::int64_t* rowid) const {
  DocumentRef ref;
  if (!NewestDocument(coo, &ref) || ref.receiptRowid == 0 || ref.ticket != ticket) return false;
  *rowid = ref.receiptRowid;
  return true;
}

bool CDBLogger::NewestDocument(u32 coo, DocumentRef* ref) const {
  bool found = false;
  const auto known = documents_.find(coo);
  if (known != documents_.end()) {
    *ref = known->second;
    found = true;
  }
  for (const auto& [c, r] : newDocuments_) {
    if (c == coo && (!found || StartsNoEarlier(r, *ref))) {
      *ref = r;
      found = true;
    }
  }
  return found;
}

COleVariant CDBLogger::DocumentStart(u32 coo) {
  DocumentRef ref;
  COleVariant start = NewestDocument(coo, &ref)
                          ? ref.Start()
                          : LookUp(db_, "SELECT TOP 1 HoraInicio FROM Documentos WHERE contCOO = ? ORDER BY HoraInicio DESC",
                                   {Long(coo)});
  if (start.IsNull() || start.IsEmpty()) return COleVariant(NoDocumentStart());
  return start;
}

std::string CDBLogger::NewestDocumentQuery(const char* column, u32 coo, std::vector<COleVariant>* parameters) const {
  DocumentRef ref;
  if (NewestDocument(coo, &ref)) {
    *parameters = {COleVariant::Int64(ref.rowid)};
    return std::string("SELECT TOP 1 ") + column + " FROM Documentos WHERE rowid = ?";
  }
  *parameters = {Long(coo)};
  return std::string("SELECT TOP 1 ") + column + " FROM Documentos WHERE contCOO = ? ORDER BY HoraInicio DESC";
}
