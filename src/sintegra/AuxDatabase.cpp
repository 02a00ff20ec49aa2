#include "sintegra/AuxDatabase.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string_view>
#include <iterator>
#include <exception>
#include <new>

#include "format/OleConversions.h"
#include "dao/DaoEngine.h"
#include "dao/DaoRecordset.h"
#include "dao/DaoTableDef.h"
#include "platform/PosixFile.h"
#include "platform/TempFiles.h"
#include "reports/LogFiles.h"
#include "sintegra/SintegraManager.h"

namespace {

// The fields of "Itens", in order: the rules of its texts (the table itself
// is the item file of AuxItems.h).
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
// The day indexes of the record writers' queries.
// The day index of 60A's query, and the tables of the item table's
// aggregates: one row per key, in the order of their unique indexes (the
// orders of 60R and 75), texts in UTF-8 as the item rows' fields.
constexpr const char* kCreateIndexes =
    "CREATE INDEX TotalizadoresData ON Totalizadores (Data); "
    "CREATE TABLE Produtos (Chave TEXT NOT NULL, Aliquota TEXT NOT NULL, Cancelado TEXT NOT NULL, "
    "Codigo TEXT NOT NULL, Data TEXT, Quantidade INTEGER NOT NULL, BaseICMS INTEGER NOT NULL, "
    "UNIQUE (Chave, Aliquota, Cancelado)); "
    "CREATE TABLE Codigos (Codigo TEXT NOT NULL UNIQUE, Descricao TEXT NOT NULL, UnidMedida TEXT NOT NULL, "
    "Aliquota TEXT NOT NULL, Unitario INTEGER NOT NULL)";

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
  // Exclusive: the scratch database is this generation's alone, used from
  // its thread only.
  return Guarded("Open", [&] { database_->Open(path, true, false, ""); });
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
  items_.Drop();
  if (!database_.Create(path_)) return false;
  const bool made = database_.BeginTrans() &&
                    database_.CreateTable("Totalizadores", kTotalFields,
                                          static_cast<int>(std::size(kTotalFields))) &&
                    Guarded("CreateIndex", [&] {
                      database_.Dao()->ExecInternal(kCreateIndexes, "DAO.Database");
                    }) &&
                    database_.CommitTrans();
  if (!made) database_.Rollback();
  // The tables are committed when the database closes.
  const bool closed = database_.Close();
  // A database without its tables stays closed: nothing is written to it and
  // no query runs on it.
  if (!made || !closed || !database_.Open(path_)) return false;
  // A scratch file: nothing of it is worth a sync, and its last commit is
  // checked all the same. The rules of the text fields (their width, no
  // empty text) are checked here before each row is stored (FitsField), so
  // SQLite need not evaluate the tables' CHECK constraints for every row.
  if (platform::SqlExec(Handle(), "PRAGMA synchronous = OFF; PRAGMA ignore_check_constraints = ON") !=
      platform::kSqlOk) {
    Failed("CreateDatabase");
    database_.Close();
    return false;
  }
  // The item table beside it; without it the database is not usable.
  if (!items_.Create(ItemFilePath())) {
    database_.Close();
    return false;
  }
  return true;
}

std::string CAuxFileManager::ItemFilePath() const {
  const std::string directory = platform::DirectoryOf(path_);
  return path_.find('/') == std::string::npos ? std::string(kAuxItemFileName) : directory + "/" + kAuxItemFileName;
}

bool CAuxFileManager::CloseDatabase() {
  recordset_.reset();
  FinalizeStatements();
  const bool itemsClosed = items_.Close();
  const bool closed = database_.Close();
  AfxDaoTerm();
  return closed && itemsClosed;
}

void CAuxFileManager::Reset() {
  recordset_.reset();
  FinalizeStatements();
  items_.Drop();
  database_.Close();
}

bool CAuxFileManager::DeleteDatabase() {
  // A journal stays beside the database when SQLite could not roll it back
  // (a persistent read error): it goes with it.
  bool removed = true;
  for (const std::string& path : {path_, path_ + "-journal", ItemFilePath()}) {
    int error = 0;
    if (!platform::RemoveFile(path, &error) && error != ENOENT) {
      AppendLogMessage(g_ItemDatabaseName + ": o arquivo " + path + " n\xC3\xA3o p\xC3\xB4" "de ser removido (" +
                       platform::ErrorText(error) + ").");
      removed = false;
    }
  }
  return removed;
}

void CAuxFileManager::FinalizeStatements() {
  for (platform::SqlStatement* st : {&findTotal_, &updateTotal_, &insertTotal_, &addProduct_, &addCode_}) {
    st->Finalize();
  }
}

bool CAuxFileManager::Failed(const char* operation) {
  std::string message = Handle() != nullptr ? platform::SqlErrorMessage(Handle()) : std::string(operation);
  if (message.size() > kAuxErrorMessageMax) message.resize(kAuxErrorMessageMax);
  AppendLogMessage(g_ItemDatabaseName + ": " + message);
  // A failed statement may have cost the transaction (SQLite rolls it back
  // on a full disk or an I/O error): the database layer must know.
  if (Handle() != nullptr) database_.Dao()->AfterFailure();
  return false;
}

bool CAuxFileManager::PrepareStatements() {
  if (findTotal_.IsPrepared()) return true;
  sqlite3* db = Handle();
  if (db == nullptr) return false;
  const bool prepared =
      findTotal_.Prepare(db, "SELECT Id, Valor FROM Totalizadores WHERE Data = ? AND Aliquota = ? ORDER BY Id "
                             "LIMIT 1") == platform::kSqlOk &&
      updateTotal_.Prepare(db, "UPDATE Totalizadores SET Valor = ? WHERE Id = ?") == platform::kSqlOk &&
      insertTotal_.Prepare(db, "INSERT INTO Totalizadores (Data, Valor, Aliquota) VALUES (?, ?, ?)") ==
          platform::kSqlOk &&
      addProduct_.Prepare(db, "INSERT INTO Produtos (Chave, Aliquota, Cancelado, Codigo, Data, Quantidade, BaseICMS) "
                              "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (Chave, Aliquota, Cancelado) DO UPDATE SET "
                              "Quantidade = Quantidade + excluded.Quantidade, BaseICMS = BaseICMS + excluded.BaseICMS") ==
          platform::kSqlOk &&
      addCode_.Prepare(db, "INSERT OR IGNORE INTO Codigos (Codigo, Descricao, UnidMedida, Aliquota, Unitario) "
                           "VALUES (?, ?, ?, ?, ?)") == platform::kSqlOk;
  if (!prepared) {
    Failed("Prepare");
    FinalizeStatements();
  }
  return prepared;
}

namespace {

// Binds as the record sets store a value: a date as its stored text (NULL
// for a null date; an invalid one is refused), an amount in ten-thousandths
// (NULL for a null one), a text in UTF-8.
bool BindDate(platform::SqlStatement& st, int index, const COleDateTime& date) {
  if (date.GetStatus() == COleDateTime::null) return st.BindNull(index) == platform::kSqlOk;
  if (date.GetStatus() != COleDateTime::valid) return false;
  return st.BindText(index, platform::dao::FormatStoredDate(COleDateTime(date.m_dt))) == platform::kSqlOk;
}

// The stored text of a date ("" for a null one), made once for a run of
// equal dates (the items of a receipt share its time and its movement
// date); false for an invalid date, which no field takes.
class DateText {
 public:
  bool Make(const COleDateTime& date) {
    if (date.GetStatus() == COleDateTime::null) {
      text_.clear();
      made_ = false;
      return true;
    }
    if (date.GetStatus() != COleDateTime::valid) return false;
    if (!made_ || value_ != date.m_dt) {
      text_ = platform::dao::FormatStoredDate(COleDateTime(date.m_dt));
      value_ = date.m_dt;
      made_ = true;
    }
    return true;
  }
  const std::string& Text() const { return text_; }

 private:
  DATE value_ = 0;
  bool made_ = false;
  std::string text_;
};

bool BindAmount(platform::SqlStatement& st, int index, const COleCurrency& value) {
  if (value.GetStatus() == COleCurrency::null) return st.BindNull(index) == platform::kSqlOk;
  return st.BindInt64(index, value.m_cur.int64) == platform::kSqlOk;
}

// A text as a text field takes it: at most size characters, not empty (the
// rules the tables' CHECK constraints state). The text is bound where it
// lies, not copied: it must stay unchanged until the statement has run
// (the statements below run right after their binding). *utf8 keeps the
// UTF-8 form of a text with bytes above 127 for as long.
bool BindText(platform::SqlStatement& st, int index, const char* text, long size, std::string* utf8) {
  // Code page 1252 gives one character per byte; only a text with bytes
  // above 127 needs its UTF-8 form made.
  std::size_t length = 0;
  bool ascii = true;
  for (; text[length] != '\0'; ++length) {
    if (static_cast<unsigned char>(text[length]) > 0x7Fu) ascii = false;
  }
  if (length < 1 || static_cast<long>(length) > size) return false;
  if (ascii) return st.BindTextInPlace(index, text, length) == platform::kSqlOk;
  *utf8 = platform::dao::Cp1252ToUtf8(text);
  return st.BindTextInPlace(index, utf8->data(), utf8->size()) == platform::kSqlOk;
}

// A text as a text field takes it: 1 to size characters (one for each
// code page 1252 byte).
bool FitsField(const char* text, long size) {
  const std::size_t length = std::strlen(text);
  return length >= 1 && static_cast<long>(length) <= size;
}

// The width of a text field of a table (its description above), found when
// the code is compiled.
template <std::size_t N>
constexpr long FieldSize(const AuxFieldInfo (&fields)[N], std::string_view name) {
  for (const AuxFieldInfo& field : fields) {
    if (name == field.name) return field.size;
  }
  return 0;
}
constexpr long kRateSize = FieldSize(kItemFields, "Aliquota");
constexpr long kCodeSize = FieldSize(kItemFields, "Codigo");
constexpr long kDescriptionSize = FieldSize(kItemFields, "Descricao");
constexpr long kUnitSize = FieldSize(kItemFields, "UnidMedida");
constexpr long kRateKindSize = FieldSize(kItemFields, "TipoAliq");
constexpr long kCancelSize = FieldSize(kItemFields, "Cancelado");
constexpr long kTotalRateSize = FieldSize(kTotalFields, "Aliquota");
static_assert(kRateSize > 0 && kCodeSize > 0 && kDescriptionSize > 0 && kUnitSize > 0 && kRateKindSize > 0 &&
              kCancelSize > 0 && kTotalRateSize > 0);

// Runs a bound statement that writes; reset for its next use either way
// (every parameter is bound again for each row); its texts, bound in
// place, are let go.
bool Run(platform::SqlStatement& st) {
  const int rc = st.Step();
  st.Reset();
  st.ClearBindings();
  return rc == platform::kSqlDone;
}

}  // namespace

bool CAuxFileManager::AddItems(SintegraItem* items, int count, const COleDateTime& movementDate) {
  if (items == nullptr || count <= 0) return true;
  if (!database_.IsOpen() || !items_.IsOpen()) return false;
  DateText time;
  DateText movement;
  const bool movementFits = movement.Make(movementDate);
  for (int i = 0; i < count; ++i) {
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
    AuxItemRow row{};
    const bool fits = movementFits && time.Make(item.time) && FitsField(item.rateText, kRateSize) &&
                      FitsField(item.productCode, kCodeSize) && FitsField(description, kDescriptionSize) &&
                      FitsField(item.unit, kUnitSize) && FitsField(rateKind, kRateKindSize) &&
                      std::strlen(item.rateText) < sizeof row.rate && std::strlen(item.productCode) < sizeof row.code &&
                      time.Text().size() < sizeof row.time;
    if (!fits) {
      AppendLogMessage(g_ItemDatabaseName + ": a value does not fit its field (item " + std::to_string(i + 1) +
                       " of the receipt " + std::to_string(item.coo) + ").");
      return false;
    }
    row.coo = static_cast<std::int32_t>(item.coo);
    row.number = i + 1;
    row.quantity = MakeOleCurrency(item.quantity).m_cur.int64;
    row.unitPrice = MakeOleCurrency(item.unitPrice).m_cur.int64;
    row.icmsBase = MakeOleCurrency(item.icmsBase).m_cur.int64;
    row.icmsValue = MakeOleCurrency(item.icmsValue).m_cur.int64;
    row.grossValue = MakeOleCurrency(item.grossValue).m_cur.int64;
    std::memcpy(row.time, time.Text().data(), time.Text().size());
    std::strcpy(row.code, item.productCode);
    std::strcpy(row.rate, item.rateText);
    row.cancelled = cancelled ? 'S' : 'N';
    if (!items_.Add(row, movement.Text(), description, item.unit)) return false;
    if (items_.AggregatesFull() && !StoreAggregates()) return false;
  }
  return true;
}

namespace {

// An Int96 sum as the 64-bit integer of its column; false when it does not
// fit (no sum of a month comes near).
bool SumFits(const Int96& sum, std::int64_t* out) {
  Int96 back(0);
  back.InitLong(sum.Low64());
  *out = sum.Low64();
  return back == sum;
}

// A code page 1252 text bound as its UTF-8 form, copied.
bool BindCp1252(platform::SqlStatement& st, int index, const std::string& text) {
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
  return st.BindText(index, ascii ? text : platform::dao::Cp1252ToUtf8(text)) == platform::kSqlOk;
}

}  // namespace

bool CAuxFileManager::BeginWrite(const char* table) {
  try {
    if (!PrepareStatements()) return false;
    // The whole generation is one transaction of the database layer.
    database_.Dao()->PrepareWrite(table);
  } catch (const CDaoException& e) {
    LogAuxDatabaseError(e);
    return false;
  }
  return true;
}

bool CAuxFileManager::StoreAggregates() {
  if (items_.Codes().empty() && items_.Groups().empty()) return true;
  if (!database_.IsOpen()) return false;
  if (!BeginWrite("Produtos")) return false;
  for (const auto& [key, g] : items_.Groups()) {
    std::int64_t quantity = 0, base = 0;
    const bool bound = SumFits(g.quantity, &quantity) && SumFits(g.base, &base) &&
                       addProduct_.BindText(1, key.code) == platform::kSqlOk &&
                       addProduct_.BindText(2, key.rate) == platform::kSqlOk &&
                       addProduct_.BindText(3, std::string(1, key.cancelled)) == platform::kSqlOk &&
                       BindCp1252(addProduct_, 4, g.code) &&
                       (g.time.empty() ? addProduct_.BindNull(5) : addProduct_.BindText(5, g.time)) == platform::kSqlOk &&
                       addProduct_.BindInt64(6, quantity) == platform::kSqlOk &&
                       addProduct_.BindInt64(7, base) == platform::kSqlOk;
    if (!bound) {
      addProduct_.Reset();
      addProduct_.ClearBindings();
      AppendLogMessage(g_ItemDatabaseName + ": a sum of the product " + g.code + " does not fit its field.");
      return false;
    }
    if (!Run(addProduct_)) return Failed("Produtos");
  }
  for (const auto& [key, c] : items_.Codes()) {
    const bool bound = addCode_.BindText(1, key) == platform::kSqlOk && BindCp1252(addCode_, 2, c.description) &&
                       BindCp1252(addCode_, 3, c.unit) && BindCp1252(addCode_, 4, c.rate) &&
                       addCode_.BindInt64(5, c.unitPrice) == platform::kSqlOk;
    if (!bound) {
      addCode_.Reset();
      addCode_.ClearBindings();
      return Failed("Codigos");
    }
    if (!Run(addCode_)) return Failed("Codigos");
  }
  items_.ClearAggregates();
  return true;
}

bool CAuxFileManager::AddToTotal(const COleDateTime& day, const COleCurrency& value, const char* rateText) {
  if (value.m_cur.int64 == 0) return true;
  if (!database_.IsOpen()) return false;
  const char* rate = rateText != nullptr ? rateText : "";
  std::string utf8;  // the UTF-8 form of the rate text while it is bound
  if (!BeginWrite("Totalizadores")) return false;
  // The row of that day (00:00:00) and rate; both are bound, so no rate
  // text can change the query. A new row takes the day as given.
  COleDateTime midnight;
  midnight.SetDate(day.GetYear(), day.GetMonth(), day.GetDay());
  if (!BindDate(findTotal_, 1, midnight) || !BindText(findTotal_, 2, rate, kTotalRateSize, &utf8)) {
    findTotal_.Reset();
    findTotal_.ClearBindings();
    return false;
  }
  const int found = findTotal_.Step();
  std::int64_t id = 0;
  COleCurrency sum;
  bool storedNull = false;
  if (found == platform::kSqlRow) {
    id = findTotal_.ColumnInt64(0);
    storedNull = findTotal_.ColumnType(1) != platform::kSqlInteger;
    sum.m_cur.int64 = findTotal_.ColumnInt64(1);
  }
  findTotal_.Reset();
  findTotal_.ClearBindings();
  if (found != platform::kSqlRow && found != platform::kSqlDone) return Failed("AddToTotal");
  if (found == platform::kSqlRow) {
    if (storedNull) return false;  // no sum of a value that is not one
    sum.m_cur.int64 += value.m_cur.int64;
    if (!BindAmount(updateTotal_, 1, sum) || updateTotal_.BindInt64(2, id) != platform::kSqlOk) return false;
    return Run(updateTotal_) || Failed("AddToTotal");
  }
  if (!BindDate(insertTotal_, 1, day) || !BindAmount(insertTotal_, 2, value) || !BindText(insertTotal_, 3, rate, kTotalRateSize, &utf8)) {
    insertTotal_.Reset();
    insertTotal_.ClearBindings();
    return false;
  }
  return Run(insertTotal_) || Failed("AddToTotal");
}

// CAuxQuery ------------------------------------------------------------------

bool CAuxQuery::Open(const CAuxFileManager& items, const std::string& sql,
                     const std::vector<COleVariant>& parameters) {
  row_ = false;
  failed_ = true;
  names_.clear();
  seenCount_ = 0;
  st_.Finalize();
  db_ = items.Handle();
  if (db_ == nullptr) return false;
  if (st_.Prepare(db_, platform::dao::Cp1252ToUtf8(sql)) != platform::kSqlOk) {
    AppendLogMessage(g_ItemDatabaseName + ": " + platform::SqlErrorMessage(db_).substr(0, kAuxErrorMessageMax));
    return false;
  }
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    const COleVariant& v = parameters[i];
    const int index = static_cast<int>(i) + 1;
    std::int64_t whole = 0;
    int rc = platform::kSqlOk;
    if (v.vt == VT_DATE) {
      const COleDateTime date(v.date);
      rc = v.dateValid && date.GetStatus() == COleDateTime::valid
               ? st_.BindText(index, platform::dao::FormatStoredDate(date))
               : st_.BindNull(index);
    } else if (v.vt == VT_BSTR) {
      rc = st_.BindText(index, platform::dao::Cp1252ToUtf8(v.strVal));
    } else if (v.GetInteger(&whole)) {
      rc = st_.BindInt64(index, whole);
    } else {
      rc = st_.BindNull(index);
    }
    if (rc != platform::kSqlOk) return false;
  }
  for (int c = 0; c < st_.ColumnCount(); ++c) names_.push_back(st_.ColumnName(c));
  failed_ = false;
  return Step();
}

bool CAuxQuery::Step() {
  const int rc = st_.Step();
  row_ = rc == platform::kSqlRow;
  if (rc != platform::kSqlRow && rc != platform::kSqlDone) {
    failed_ = true;
    AppendLogMessage(g_ItemDatabaseName + ": " + platform::SqlErrorMessage(db_).substr(0, kAuxErrorMessageMax));
    return false;
  }
  return true;
}

bool CAuxQuery::MoveNext() {
  if (!row_) {
    AppendLogMessage(g_ItemDatabaseName + ": No current record.");
    return false;
  }
  return Step();
}

int CAuxQuery::Column(const char* field) const {
  // The writers name fields by literals: a name seen before is found by its
  // address.
  for (std::size_t i = 0; i < seenCount_; ++i) {
    if (seen_[i].first == field) return seen_[i].second;
  }
  int column = -1;
  for (std::size_t c = 0; c < names_.size() && column < 0; ++c) {
    if (names_[c] == field) column = static_cast<int>(c);
  }
  if (seenCount_ < seen_.size()) seen_[seenCount_++] = {field, column};
  return column;
}

COleCurrency CAuxQuery::GetFieldCurrency(const char* field) const {
  const int c = row_ ? Column(field) : -1;
  COleCurrency result;
  if (c >= 0 && st_.ColumnType(c) == platform::kSqlInteger) {
    result.m_cur.int64 = st_.ColumnInt64(c);
  } else {
    result.SetStatus(COleCurrency::invalid);
  }
  return result;
}

std::string CAuxQuery::GetFieldString(const char* field) const {
  const int c = row_ ? Column(field) : -1;
  std::string text;
  if (c < 0) return text;
  const int type = st_.ColumnType(c);
  if (type == platform::kSqlText) {
    text = st_.ColumnText(c);
    // UTF-8 of plain ASCII is the text itself.
    const bool ascii = std::all_of(text.begin(), text.end(), [](char ch) { return (ch & 0x80) == 0; });
    if (!ascii) text = platform::dao::Utf8ToCp1252(text);
  } else if (type == platform::kSqlInteger) {
    text = std::to_string(st_.ColumnInt64(c));
  }
  if (text.find('%') != std::string::npos) text.erase(std::remove(text.begin(), text.end(), '%'), text.end());
  return text;
}

bool CAuxQuery::GetStoredText(const char* field, std::string_view* text) const {
  const int c = row_ ? Column(field) : -1;
  if (c < 0 || st_.ColumnType(c) != platform::kSqlText) return false;
  *text = st_.ColumnTextView(c);
  return true;
}

std::int32_t CAuxQuery::GetFieldLong(const char* field) const {
  const int c = row_ ? Column(field) : -1;
  if (c >= 0 && st_.ColumnType(c) == platform::kSqlInteger) return static_cast<std::int32_t>(st_.ColumnInt64(c));
  return 0;
}

COleDateTime CAuxQuery::GetFieldDate(const char* field) const {
  const int c = row_ ? Column(field) : -1;
  COleDateTime date;
  if (c >= 0 && st_.ColumnType(c) == platform::kSqlText &&
      platform::dao::ParseStoredDate(st_.ColumnText(c), &date)) {
    return date;
  }
  date.SetStatus(COleDateTime::invalid);
  return date;
}
