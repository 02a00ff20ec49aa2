// The fixture of the CDBLogger tests: a new report database, a logger on
// it and a state set by hand; commands are fed one at a time and the
// database is read back through the SQLite library.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "format/CommandRecord.h"
#include "format/InternalCommands.h"
#include "mdb/DBLogger.h"
#include "mdb/DBLoggerDoc.h"
#include "mdb/MdbReport.h"
#include "mdb/ReportSchema.h"
#include "dao/DaoDatabase.h"
#include "dao/DaoRecordset.h"
#include "platform/ModuleState.h"
#include "state/EcfState.h"
#include "support/ScopedCurrentDir.h"
#include "support/SqliteQuery.h"

namespace testsupport {

class DBLoggerFixture : public InTempDirTest {
 public:
  using Rows = std::vector<std::vector<std::string>>;
  static constexpr u32 kAt = 1710493200u;  // 2024-03-15 09:00:00 UTC

 protected:
  void SetUp() override {
    InTempDirTest::SetUp();
    platform::ResetModuleState();
    app_.text = dir_.File("report.mdb");
    doc_.reset(CreateReportDatabase(app_));
    ASSERT_NE(doc_, nullptr);
    path_ = doc_->m_pDatabase->GetName();
    logger_ = std::make_unique<CDBLogger>(doc_->m_pDatabase);
    state_ = std::make_unique<EcfState>();
    state_->Initialize();
    std::memcpy(state_->identification.serialNumber, "TV000000000000000042", 20);
    std::memcpy(state_->identification.codeWord, "QWERTYUIOP", 10);
    std::memcpy(state_->identification.taxpayerUf, "SP", 2);
    std::memcpy(state_->firmwareVersion, "010002", 6);
    state_->coo = 7;
    state_->ccf = 3;
    state_->crz = 2;
    state_->receiptCoo = 7;
    std::memset(state_->GetReceiptScratch(), 0, 64);
  }
  void TearDown() override {
    // The DAO errors of a failing case are in the log.
    // (A case that failed before anything was logged has no log.)
    if (HasFailure()) {
      try {
        std::fprintf(stderr, "%s", Log().c_str());
      } catch (const std::exception&) {
      }
    }
    logger_.reset();
    if (doc_) delete doc_->m_pDatabase;
    platform::ResetModuleState();
    InTempDirTest::TearDown();
  }

  // ESC code parameters, at the given times (end 0: one time stamp).
  static std::unique_ptr<CommandRecord> Record(u8 code, const std::string& parameters = "", u32 start = kAt,
                                               u32 end = 0) {
    auto r = std::make_unique<CommandRecord>();
    r->command[0] = 0x1B;
    r->command[1] = code;
    std::memcpy(r->command + 2, parameters.data(), parameters.size());
    r->length = static_cast<u16>(2 + parameters.size());
    r->time = EcfTime(start);
    r->documentTime = EcfTime(end);
    return r;
  }
  template <class T>
  static std::unique_ptr<CommandRecord> Internal(const T& command, u32 start = 0) {
    auto r = std::make_unique<CommandRecord>();
    StoreInternalCommand(*r, command);
    r->time = EcfTime(start);
    return r;
  }
  // The command's rows are in the database when Run returns.
  bool Run(CommandRecord& r) {
    const bool kept = logger_->ProcessCommand(&r, state_.get());
    return logger_->FlushCommandRows() && kept;
  }
  // A row written straight into a table (a definition, a receipt row).
  void Insert(const char* table, const std::vector<std::pair<const char*, COleVariant>>& fields) {
    CDaoRecordset rs(doc_->m_pDatabase);
    rs.Open(dbOpenDynaset, std::string("SELECT TOP 1 * FROM ") + table, dbAppendOnly);
    rs.AddNew();
    for (const auto& [name, value] : fields) rs.SetFieldValue(name, value);
    rs.Update();
    rs.Close();
  }
  bool Run(std::unique_ptr<CommandRecord> r) { return Run(*r); }

  // An item sale of the internal form.
  std::unique_ptr<CommandRecord> Sale(const char* code, const char* description, u8 totalizer, i64 price,
                                      i64 quantity, i64 total, i64 surcharge = 0, i64 discount = 0) {
    ItemSaleCommand c = MakeInternalCommand<ItemSaleCommand>(0x1B, 0xB0);
    std::strncpy(c.itemCode, code, sizeof c.itemCode - 1);
    std::strncpy(c.description, description, sizeof c.description - 1);
    c.totalizer = totalizer;
    c.unitPrice = Int96(price);
    c.quantity = Int96(quantity);
    std::memcpy(c.unit, "UN", 2);
    c.surcharge = Int96(surcharge);
    c.discount = Int96(discount);
    ++state_->receiptItemCount;
    const Int96 t(total);
    std::memcpy(state_->GetReceiptScratch() + 28, &t, sizeof t);
    return Internal(c);
  }
  std::unique_ptr<CommandRecord> Payment(u8 method, i64 amount, const char* text = "", u8 instalments = 1) {
    PaymentCommand c = MakeInternalCommand<PaymentCommand>(0x1B, 0xB2);
    c.methodIndex = method;
    c.amount = Int96(amount);
    c.instalments = instalments;
    std::strncpy(c.text, text, sizeof c.text - 1);
    return Internal(c);
  }

  // Closes the database (its rows are committed then), reads it as a user
  // would, and opens it again for the logger.
  Rows Query(const std::string& sql) {
    doc_->m_pDatabase->Close();
    struct Reopen {
      CDaoDatabase* db;
      const std::string& path;
      ~Reopen() { db->Open(path); }
    } reopen{doc_->m_pDatabase, path_};
    return testsupport::QueryDatabase(path_, sql);
  }
  // Every row of every table, sqlite_sequence included, each table's rows in
  // the order of their row ids after the table's name: the whole database,
  // for a comparison.
  Rows AllRows() {
    Rows all;
    for (const auto& table : Query("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
      all.push_back({table[0]});
      for (auto& row : Query("SELECT rowid, * FROM \"" + table[0] + "\" ORDER BY rowid")) all.push_back(std::move(row));
    }
    return all;
  }
  // The newest id of the rows of table that match where.
  std::string Id(const std::string& table, const std::string& idField, const std::string& where) {
    return One("SELECT max(" + idField + ") FROM " + table + " WHERE " + where);
  }
  std::string One(const std::string& sql) {
    const Rows rows = Query(sql);
    return rows.empty() ? "(no row)" : rows[0][0];
  }
  // A row's columns joined with '|'.
  std::string Row(const std::string& sql) {
    const Rows rows = Query(sql);
    if (rows.empty()) return "(no row)";
    std::string out;
    for (const std::string& v : rows[0]) out += (out.empty() ? "" : "|") + v;
    return out;
  }

  CTavidrelApp app_;
  std::unique_ptr<CDBLoggerDoc> doc_;
  std::string path_;
  std::unique_ptr<CDBLogger> logger_;
  std::unique_ptr<EcfState> state_;
};

}  // namespace testsupport
