/*
 * Creates tables from their constant descriptions and holds the default rows' ids, which start at
 * 0 and return to it through one reset function.
 */
#include "mdb/ReportSchema.h"

#include "platform/ModuleState.h"

std::int32_t g_DefaultClicheId = 0;
std::int32_t g_DefaultStoreEcfId = 0;
std::int32_t g_CashPaymentMethodId = 0;
std::int32_t g_SangriaOperationId = 0;
std::int32_t g_SuprimentoOperationId = 0;

void ResetDefaultRowIds() {
  g_DefaultClicheId = 0;
  g_DefaultStoreEcfId = 0;
  g_CashPaymentMethodId = 0;
  g_SangriaOperationId = 0;
  g_SuprimentoOperationId = 0;
}

namespace {
// The constant exists for its initializer, which registers the reset during static initialization.
[[maybe_unused]] const bool kResetRegistered = platform::RegisterReset(&ResetDefaultRowIds);
}  // namespace

void CreateReportTable(CDaoTableDef& td, const ReportTable& table) {
  td.Create(table.name, table.attributes);
  for (const ReportField& f : table.fields) td.CreateField(f.name, f.type, f.size, f.attributes);
  if (table.index != nullptr) {
    CDaoIndexInfo info;
    info.m_strName = table.index->name;
    for (const char* field : table.index->fields) {
      // A one-field index has four null slots, which must not become index fields; false means
      // ascending.
      if (field != nullptr) info.m_pFieldInfos.push_back(CDaoIndexFieldInfo{field, false});
    }
    info.m_bPrimary = table.index->primary;
    td.CreateIndex(info);
  }
  td.Append();
  td.Close();
}
