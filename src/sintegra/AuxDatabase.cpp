#include "sintegra/AuxDatabase.h"

#include <cerrno>
#include <cstdint>
#include <iterator>
#include <exception>
#include <new>

#include "format/OleConversions.h"
#include "dao/DaoTableDef.h"
#include "platform/PosixFile.h"
#include "platform/TempFiles.h"
#include "reports/LogFiles.h"
#include "sintegra/SintegraManager.h"

namespace {

// The fields of "Itens", in order; the first four are replaced by those of
// "Totalizadores" for the second table.
constexpr AuxFieldInfo kItemFields[] = {
    {"Id",         dbLong,     4,   dbAutoIncrField},
    {"Data",       dbDate,     8,   0},
    {"COO",        dbLong,     4,   0},
    {"NumOrdem",   dbLong,     4,   0},
    {"Quantidade", dbCurrency, 8,   0},
    {"Unitario",   dbCurrency, 8,   0},
    {"BaseICMS",   dbCurrency, 8,   0},
    {"Aliquota",   dbText,     12,  dbVariableField},
    {"ValorICMS",  dbCurrency, 8,   0},
    {"Codigo",     dbText,     40,  dbVariableField},
    {"Descricao",  dbText,     201, dbVariableField},
    {"ValorBruto", dbCurrency, 8,   0},
    {"UnidMedida", dbText,     10,  dbVariableField},
    {"TipoAliq",   dbText,     2,   dbFixedField},
    {"Cancelado",  dbText,     1,   dbFixedField},
    {"DataMovto",  dbDate,     8,   0},
};
constexpr AuxFieldInfo kTotalFields[] = {
    {"Id",       dbLong,     4,  dbAutoIncrField},
    {"Data",     dbDate,     8,  0},
    {"Aliquota", dbText,     12, dbVariableField},
    {"Valor",    dbCurrency, 8,  0},
};

void LogOutOfMemory(const char* operation) {
  AppendLogMessage(g_ItemDatabaseName + ": mem\xC3\xB3ria insuficiente (" + operation + ").");
}

// Runs a DAO operation; a DAO error (or a lack of memory) is logged and
// gives false.
template <class Work>
bool Guarded(const char* operation, Work&& work) {
  try {
    work();
    return true;
  } catch (const CDaoException& e) {
    LogAuxDatabaseError(e);
  } catch (const std::bad_alloc&) {
    LogOutOfMemory(operation);
  } catch (const std::exception& e) {
    // Nothing else is expected of the DAO classes; it is logged all the same.
    AppendLogMessage(g_ItemDatabaseName + ": " + operation + ": " + e.what());
  }
  return false;
}

}  // namespace

void LogAuxDatabaseError(const CDaoException& e) {
  std::string message;
  if (e.m_pErrorInfo) {
    message = e.m_pErrorInfo->m_strDescription;
  } else {
    message = "Erro DAO " + std::to_string(e.m_nAfxDaoError);
  }
  if (message.size() > kAuxErrorMessageMax) message.resize(kAuxErrorMessageMax);
  AppendLogMessage(g_ItemDatabaseName + ": " + message);
}

// CAuxDatabase ---------------------------------------------------------------

CAuxDatabase::CAuxDatabase() : database_(std::make_unique<CDaoDatabase>()) {}

CAuxDatabase::~CAuxDatabase() = default;

bool CAuxDatabase::Create(const std::string& path) {
  if (platform::CanOpenForReading(path)) {
    int error = 0;
    platform::RemoveFile(path, &error);
  }
  return Guarded("Create", [&] { database_->Create(path, dbLangGeneral, 0); });
}

bool CAuxDatabase::Open(const std::string& path) {
  if (!platform::CanOpenForReading(path)) return false;
  return Guarded("Open", [&] { database_->Open(path, false, false, ""); });
}

bool CAuxDatabase::CreateTable(const std::string& name, const AuxFieldInfo* fields, int count) {
  return Guarded("CreateTable", [&] {
    CDaoTableDef table(database_.get());
    table.Create(name, 0, nullptr, nullptr);
    for (int i = 0; i < count; ++i) {
      table.CreateField(fields[i].name, fields[i].type, fields[i].size, fields[i].attributes);
    }
    table.Append();
    table.Close();
  });
}

bool CAuxDatabase::BeginTrans() {
  return Guarded("BeginTrans", [&] { database_->m_pWorkspace->BeginTrans(); });
}

bool CAuxDatabase::CommitTrans() {
  return Guarded("CommitTrans", [&] { database_->m_pWorkspace->CommitTrans(); });
}

void CAuxDatabase::Rollback() {
  if (!database_->IsOpen() || !database_->m_pWorkspace->InTransaction()) return;
  Guarded("Rollback", [&] { database_->m_pWorkspace->Rollback(); });
}

bool CAuxDatabase::Close() {
  return Guarded("Close", [&] { database_->Close(); });
}

// CAuxRecordset --------------------------------------------------------------

CAuxRecordset::CAuxRecordset(CDaoDatabase* database)
    : recordset_(std::make_unique<CDaoRecordset>(database)) {}

CAuxRecordset::~CAuxRecordset() = default;

bool CAuxRecordset::Open(const std::string& sql) { return Open(sql, {}); }

bool CAuxRecordset::Open(const std::string& sql, const std::vector<COleVariant>& parameters, int options) {
  open_ = Guarded("Open", [&] { recordset_->Open(dbOpenDynaset, sql, options, parameters); });
  return open_;
}

bool CAuxRecordset::AddNew() {
  return Guarded("AddNew", [&] { recordset_->AddNew(); });
}

bool CAuxRecordset::Edit() {
  return Guarded("Edit", [&] { recordset_->Edit(); });
}

bool CAuxRecordset::Update() {
  return Guarded("Update", [&] { recordset_->Update(); });
}

void CAuxRecordset::Close() {
  open_ = false;
  Guarded("Close", [&] { recordset_->Close(); });
}

bool CAuxRecordset::IsEOF() {
  if (!open_) return true;
  bool eof = true;
  if (!Guarded("IsEOF", [&] { eof = recordset_->IsEOF(); })) return true;
  return eof;
}

bool CAuxRecordset::MoveNext() {
  return Guarded("MoveNext", [&] { recordset_->MoveNext(); });
}

bool CAuxRecordset::MovePrev() {
  return Guarded("MovePrev", [&] { recordset_->MovePrev(); });
}

bool CAuxRecordset::Set(const std::string& field, const COleVariant& value) {
  if (!open_) return false;
  return Guarded("SetFieldValue", [&] { recordset_->SetFieldValue(field, value); });
}

bool CAuxRecordset::SetFieldValue(const std::string& field, std::int32_t value) {
  return Set(field, COleVariant(value));
}

bool CAuxRecordset::SetFieldValue(const std::string& field, const char* text) {
  return Set(field, COleVariant(text));
}

bool CAuxRecordset::SetFieldValue(const std::string& field, const COleCurrency& value) {
  return Set(field, COleVariant(value));
}

bool CAuxRecordset::SetFieldValue(const std::string& field, const COleDateTime& value) {
  return Set(field, COleVariant(value));
}

COleVariant CAuxRecordset::Get(const std::string& field, bool* ok) {
  COleVariant value;
  *ok = Guarded("GetFieldValue", [&] { value = recordset_->GetFieldValue(field); });
  return value;
}

COleCurrency CAuxRecordset::GetFieldCurrency(const std::string& field) {
  bool ok = false;
  const COleVariant value = Get(field, &ok);
  COleCurrency result;
  std::int64_t whole = 0;
  if (ok && value.vt == VT_CY) {
    result = value.GetCurrency();
  } else if (ok && value.GetInteger(&whole) && whole > INT64_MIN / 10000 && whole < INT64_MAX / 10000) {
    result.m_cur.int64 = whole * 10000;
  } else {
    result.SetStatus(COleCurrency::invalid);
  }
  return result;
}

std::string CAuxRecordset::GetFieldString(const std::string& field) {
  bool ok = false;
  const COleVariant value = Get(field, &ok);
  std::string text;
  std::int64_t whole = 0;
  if (!ok || value.IsNull() || value.IsEmpty()) return text;
  if (value.vt == VT_BSTR) {
    text = value.strVal;
  } else if (value.GetInteger(&whole)) {
    text = std::to_string(whole);
  }
  std::string kept;
  for (char c : text) {
    if (c != '%') kept += c;
  }
  return kept;
}

std::int32_t CAuxRecordset::GetFieldLong(const std::string& field) {
  bool ok = false;
  const COleVariant value = Get(field, &ok);
  std::int64_t whole = 0;
  if (ok && value.GetInteger(&whole)) return static_cast<std::int32_t>(whole);
  return 0;
}

COleDateTime CAuxRecordset::GetFieldDate(const std::string& field) {
  bool ok = false;
  const COleVariant value = Get(field, &ok);
  if (ok && value.vt == VT_DATE) return value.GetDateTime();
  COleDateTime invalid;
  invalid.SetStatus(COleDateTime::invalid);
  return invalid;
}

// CAuxFileManager ------------------------------------------------------------

CAuxFileManager::~CAuxFileManager() = default;

bool CAuxFileManager::CreateDatabase(const std::string& directory) {
  path_ = directory.empty() ? g_ItemDatabaseName : directory + "/" + g_ItemDatabaseName;
  if (!database_.Create(path_)) return false;
  const bool made = database_.BeginTrans() &&
                    database_.CreateTable("Itens", kItemFields, static_cast<int>(std::size(kItemFields))) &&
                    database_.CreateTable("Totalizadores", kTotalFields,
                                          static_cast<int>(std::size(kTotalFields))) &&
                    database_.CommitTrans();
  if (!made) database_.Rollback();
  // The tables are committed when the database closes.
  const bool closed = database_.Close();
  // A database without its tables stays closed: nothing is written to it and
  // no query runs on it.
  return made && closed && database_.Open(path_);
}

bool CAuxFileManager::CloseDatabase() {
  recordset_.reset();
  const bool closed = database_.Close();
  AfxDaoTerm();
  return closed;
}

void CAuxFileManager::Reset() {
  recordset_.reset();
  database_.Close();
}

bool CAuxFileManager::DeleteDatabase() {
  // A journal stays beside the database when SQLite could not roll it back
  // (a persistent read error): it goes with it.
  bool removed = true;
  for (const std::string& path : {path_, path_ + "-journal"}) {
    int error = 0;
    if (!platform::RemoveFile(path, &error) && error != ENOENT) {
      AppendLogMessage(g_ItemDatabaseName + ": o arquivo " + path + " n\xC3\xA3o p\xC3\xB4" "de ser removido (" +
                       platform::ErrorText(error) + ").");
      removed = false;
    }
  }
  return removed;
}

bool CAuxFileManager::AddItems(SintegraItem* items, int count, const COleDateTime& movementDate) {
  if (items == nullptr || count <= 0) return true;
  if (!database_.IsOpen()) return false;
  bool stored = false;
  try {
    recordset_ = std::make_unique<CAuxRecordset>(database_.Dao());
    if (recordset_->Open("SELECT * FROM Itens", {}, dbAppendOnly)) {
      stored = true;
      for (int i = 0; i < count && stored; ++i) {
        SintegraItem& item = items[i];
        if (item.productCode[0] == '\0') {
          item.productCode[0] = ' ';
          item.productCode[1] = '\0';
        }
        // No field takes an empty text: an item without description keeps
        // a blank, as one without code does.
        const char* description = item.description[0] != '\0' ? item.description : " ";
        const char rateKind[2] = {item.rateKind != 0 ? item.rateKind : ' ', '\0'};
        const bool cancelled = item.cancelMark == 'S' || item.cancelMark == 's';
        CAuxRecordset& rs = *recordset_;
        stored = rs.AddNew() &&
                 rs.SetFieldValue("COO", static_cast<std::int32_t>(item.coo)) &&
                 rs.SetFieldValue("NumOrdem", static_cast<std::int32_t>(i + 1)) &&
                 rs.SetFieldValue("Data", item.time) &&
                 rs.SetFieldValue("Quantidade", MakeOleCurrency(item.quantity)) &&
                 rs.SetFieldValue("Unitario", MakeOleCurrency(item.unitPrice)) &&
                 rs.SetFieldValue("BaseICMS", MakeOleCurrency(item.icmsBase)) &&
                 rs.SetFieldValue("Aliquota", item.rateText) &&
                 rs.SetFieldValue("ValorICMS", MakeOleCurrency(item.icmsValue)) &&
                 rs.SetFieldValue("Codigo", item.productCode) &&
                 rs.SetFieldValue("Descricao", description) &&
                 rs.SetFieldValue("ValorBruto", MakeOleCurrency(item.grossValue)) &&
                 rs.SetFieldValue("UnidMedida", item.unit) &&
                 rs.SetFieldValue("DataMovto", movementDate) &&
                 rs.SetFieldValue("TipoAliq", rateKind) &&
                 rs.SetFieldValue("Cancelado", cancelled ? "S" : "N") && rs.Update();
      }
    }
  } catch (const std::bad_alloc&) {
    LogOutOfMemory("AddItems");
    stored = false;
  }
  recordset_.reset();
  return stored;
}

bool CAuxFileManager::AddToTotal(const COleDateTime& day, const COleCurrency& value, const char* rateText) {
  if (value.m_cur.int64 == 0) return true;
  if (!database_.IsOpen()) return false;
  const char* rate = rateText != nullptr ? rateText : "";
  bool stored = false;
  try {
    // The row of that day (00:00:00) and rate; both are bound, so no rate
    // text can change the query.
    COleDateTime midnight;
    midnight.SetDate(day.GetYear(), day.GetMonth(), day.GetDay());
    recordset_ = std::make_unique<CAuxRecordset>(database_.Dao());
    CAuxRecordset* rs = recordset_.get();
    if (rs->Open("SELECT * FROM Totalizadores WHERE Data = ? AND Aliquota = ?",
                 {COleVariant(midnight), COleVariant(rate)})) {
      if (!rs->IsEOF()) {
        COleCurrency sum = rs->GetFieldCurrency("Valor");
        sum.m_cur.int64 += value.m_cur.int64;
        stored = sum.GetStatus() == COleCurrency::valid && rs->Edit() && rs->SetFieldValue("Valor", sum) &&
                 rs->Update();
      } else {
        rs->Close();
        stored = rs->Open("SELECT * FROM Totalizadores", {}, dbAppendOnly) && rs->AddNew() && rs->SetFieldValue("Data", day) &&
                 rs->SetFieldValue("Valor", value) && rs->SetFieldValue("Aliquota", rate) && rs->Update();
      }
    }
  } catch (const std::bad_alloc&) {
    LogOutOfMemory("AddToTotal");
    stored = false;
  }
  recordset_.reset();
  return stored;
}
