// The report database of the varied-days sample against what the live run
// of its script booked, figure by figure: each Z reduction's row with its
// counters and totals, its rates, non-fiscal operations and payment methods;
// each receipt's row with its buyer, totals and payments, its items, and the
// cancellation of a receipt after its end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/ModuleState.h"
#include "support/LiveBooking.h"
#include "support/SampleFiles.h"
#include "support/ScopedCurrentDir.h"
#include "support/SqliteQuery.h"
#include "tavidrel.h"

namespace {

using Rows = testsupport::SqlRows;
using testsupport::BookedItem;
using testsupport::BookedReceipt;
using testsupport::BookedReduction;
using testsupport::FigureTable;

std::string Amount(long long v) { return std::to_string(v); }
// A currency field that the row leaves empty when the amount is 0.
std::string Optional(long long v) { return v == 0 ? "NULL" : std::to_string(v); }

std::string Padded(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

class MdbVariedDays : public testsupport::InCleanTempDirTest {
 protected:
  Rows Query(const std::string& sql) const { return testsupport::QueryDatabase(db_, sql); }
  std::string One(const std::string& sql) const { return testsupport::QueryFirstValue(db_, sql); }
  std::string db_;
};

TEST_F(MdbVariedDays, EveryFigureIsWhatTheLiveRunBooked) {
  const testsupport::Booking live =
      testsupport::BookLiveRun(std::string(TAVI_SAMPLES_SOURCE) + "/varied-days.tvs", dir_.File("live.mfd"));
  ASSERT_EQ(live.reductions.size(), 2u);
  const std::string dump = testsupport::CopySampleFile(dir_, TAVI_SAMPLES_BUILT, "varied-days.mfd");
  db_ = dir_.File("v.mdb");
  ASSERT_EQ(TaviGeraMdbTotal(dump.c_str(), db_.data()), 0) << Log();
  FigureTable table;

  for (const BookedReduction& z : live.reductions) {
    const std::string coo = std::to_string(z.coo);
    const std::string at = "Z " + std::to_string(z.crz) + " ";
    const Rows row = Query(
        "SELECT HoraInicio, DataReferencia, contCRO, contCRZ, totalGT, totalVB, totalCancICMS, totalDescICMS, "
        "totalAcresICMS, totalParciaisICMS, totalImpostoICMS, totalCancISSQN, totalDescISSQN, totalAcresISSQN, "
        "totalParciaisISSQN, totalImpostoISSQN, totalVendaLiquida, totalSubstTributariaICMS, totalIsencaoICMS, "
        "totalNaoIncidenciaICMS, totalTroco FROM LeiturasX_ReducoesZ WHERE contCOO = " + coo);
    ASSERT_EQ(row.size(), 1u) << at;
    const std::vector<std::string>& f = row[0];
    table.Add(at + "time", testsupport::SqlDateText(z.time), f[0]);
    // The movement date is written when the day's operation started, that
    // is when the day had a document; the day of only its Z has none.
    table.Add(at + "movement date", z.firstCoo != 0 ? testsupport::SqlDateText(z.movementDay) : "NULL", f[1]);
    table.Add(at + "CRO", z.cro, std::stoll(f[2]));
    table.Add(at + "CRZ", z.crz, std::stoll(f[3]));
    table.Add(at + "grand total", Amount(z.grandTotal), f[4]);
    table.Add(at + "gross sale", Amount(z.gross), f[5]);
    table.Add(at + "Can-T", Amount(z.canT), f[6]);
    table.Add(at + "DT", Amount(z.dt), f[7]);
    table.Add(at + "AT", Amount(z.at), f[8]);
    // The tax of each rate as the Z printed it: the rate's total times the
    // rate, cut to the cent.
    long long icms = 0, icmsTax = 0, issqn = 0, issqnTax = 0;
    std::map<std::string, std::pair<long long, long long>> rates;  // "T18,00%" -> total, tax
    for (u8 t = 0; t < z.rates; ++t) {
      const long long tax = z.partial[t] / 100 * z.rate[t] / 10000 * 100;
      (z.issqn[t] ? issqn : icms) += z.partial[t];
      (z.issqn[t] ? issqnTax : icmsTax) += tax;
      char name[16];
      std::snprintf(name, sizeof name, "%c%02u,%02u%%", z.issqn[t] ? 'S' : 'T', z.rate[t] / 100u, z.rate[t] % 100u);
      rates[name] = {z.partial[t], tax};
    }
    table.Add(at + "ICMS rates", Amount(icms), f[9]);
    table.Add(at + "ICMS tax", Amount(icmsTax), f[10]);
    table.Add(at + "Can-S", Amount(z.canS), f[11]);
    table.Add(at + "DS", Amount(z.ds), f[12]);
    table.Add(at + "AS", Amount(z.as), f[13]);
    table.Add(at + "ISSQN rates", Amount(issqn), f[14]);
    table.Add(at + "ISSQN tax", Amount(issqnTax), f[15]);
    // The net sale as the Z printed it: the gross sale less the
    // cancellations, the discounts and the ISSQN sales.
    table.Add(at + "net sale", Amount(z.gross - z.canT - z.dt - z.canS - z.ds - issqn), f[16]);
    table.Add(at + "F1", Amount(z.partial[16]), f[17]);
    table.Add(at + "I1", Amount(z.partial[17]), f[18]);
    table.Add(at + "N1", Amount(z.partial[18]), f[19]);
    table.Add(at + "change", Amount(z.change), f[20]);

    std::map<std::string, std::pair<long long, long long>> stored;
    for (const auto& r : Query("SELECT CASE a.Tipo WHEN 84 THEN 'T' ELSE 'S' END || a.Aliquota, p.Valor, p.Imposto "
                               "FROM AliqPorReducao p JOIN Aliquotas a ON a.IDCodAliquota = p.CodAliquota "
                               "WHERE p.contCOOReducao = " + coo)) {
      stored[r[0]] = {std::stoll(r[1]), std::stoll(r[2])};
    }
    for (const auto& [name, v] : rates) {
      const auto s = stored.find(name);
      table.Add(at + "rate " + name + " total", v.first, s == stored.end() ? -1 : s->second.first);
      table.Add(at + "rate " + name + " tax", v.second, s == stored.end() ? -1 : s->second.second);
    }
    // The non-fiscal operations of the day (OPNF) and its supply.
    table.Add(at + "non-fiscal operations", Amount(z.nonFiscal),
              One("SELECT sum(Valor) FROM OperNFPorDocumento WHERE contCOODoc = " + coo));
    table.Add(at + "Suprimento", Amount(z.suprimento),
              One("SELECT o.Valor FROM OperNFPorDocumento o JOIN OperacoesNF n ON n.IDRegOperacaoNF = o.IDTipo "
                  "WHERE n.Tipo = '30' AND o.contCOODoc = " + coo));
    for (std::size_t m = 0; m < z.methods.size(); ++m) {
      char tipo[24];
      std::snprintf(tipo, sizeof tipo, "%02u", static_cast<unsigned>(m + 1));
      const auto paid = z.payments.find(static_cast<u32>(m + 1));
      table.Add(at + "payments " + z.methods[m], Amount(paid == z.payments.end() ? 0 : paid->second),
                One("SELECT p.Valor FROM PgtosPorDocumento p JOIN MeiosPgto m ON m.IDRegMeioPgto = p.IDTipo "
                    "WHERE p.NumeroParcelas IS NULL AND m.Tipo = '" + std::string(tipo) + "' AND p.contCOODoc = " +
                    coo));
    }
  }

  const BookedReduction& z = live.reductions[0];
  table.Add("receipts", static_cast<long long>(live.receipts.size()), std::stoll(One("SELECT count(*) FROM CuponsFiscais")));
  for (const BookedReceipt& r : live.receipts) {
    const std::string coo = std::to_string(r.coo);
    const std::string of = "COO " + coo + " ";
    const Rows row = Query("SELECT HoraInicio, contCCF, CNPJ_CPFConsumidor, Nome, SubTotal, ValorAcrescimo, "
                           "ValorDesconto, Total, SomaPgto, Troco, ifnull(Cancelado, 0) FROM CuponsFiscais "
                           "WHERE contCOO = " + coo);
    ASSERT_EQ(row.size(), 1u) << of;
    const std::vector<std::string>& f = row[0];
    table.Add(of + "opening", testsupport::SqlDateText(r.opened), f[0]);
    table.Add(of + "CCF", r.ccf, std::stoll(f[1]));
    table.Add(of + "cancelled", r.cancelled ? "1" : "0", f[10]);
    if (r.cancelledWhileOpen) {
      // A receipt cancelled while open never reached its totals.
      table.Add(of + "totals", "NULL|NULL|NULL", f[4] + "|" + f[7] + "|" + f[8]);
    } else {
      table.Add(of + "buyer", r.buyerId.empty() ? "NULL" : Padded(r.buyerId, 29), f[2]);
      // An opening with a buyer gives its name field too, blank when empty.
      table.Add(of + "buyer name", r.buyerId.empty() ? "NULL" : Padded(r.buyerName, 30), f[3]);
      // The subtotal is written by a subtotal discount or surcharge only.
      table.Add(of + "subtotal", r.discount != 0 || r.surcharge != 0 ? Amount(r.gross) : "NULL", f[4]);
      table.Add(of + "surcharge", Optional(r.surcharge), f[5]);
      table.Add(of + "discount", Optional(r.discount), f[6]);
      table.Add(of + "total", Amount(r.total), f[7]);
      table.Add(of + "paid", Amount(r.sumPaid), f[8]);
      table.Add(of + "change", Amount(r.change), f[9]);
    }
    std::map<std::string, std::string> paid;  // method -> amount
    for (const auto& p : Query("SELECT m.Tipo, p.Valor FROM PgtosPorDocumento p JOIN MeiosPgto m ON "
                               "m.IDRegMeioPgto = p.IDTipo WHERE p.NumeroParcelas IS NOT NULL AND p.contCOODoc = " +
                               coo)) {
      paid[p[0]] = p[1];
    }
    std::map<std::string, std::string> want;
    for (const auto& [method, amount] : r.payments) {
      char tipo[24];
      std::snprintf(tipo, sizeof tipo, "%02u", method);
      want[tipo] = Amount(amount);
    }
    std::string wantText, gotText;
    for (const auto& [m, v] : want) wantText += m + "=" + v + ";";
    for (const auto& [m, v] : paid) gotText += m + "=" + v + ";";
    table.Add(of + "payments", wantText, gotText);

    // The items: the sale's own value, discount and surcharge, an item
    // adjustment given later as its kind and amount, the item cancellation.
    const Rows items = Query("SELECT i.Ordem, c.Codigo, i.Quantidade, i.ValorUnitario, a.Aliquota, i.ValorTotal, "
                             "i.ValorAcrescimo, i.ValorDesconto, ifnull(i.Cancelado, 0), i.AcresDescPosterior, "
                             "i.ValorPosterior FROM ItensPorCupom i LEFT JOIN ItensCadastrados c ON "
                             "c.IDCodigoItem = i.CodigoItem LEFT JOIN Aliquotas a ON "
                             "a.IDCodAliquota = i.SituacaoTributaria WHERE i.contCOOCupom = " + coo +
                             " ORDER BY i.Ordem");
    table.Add(of + "items", static_cast<long long>(r.items.size()), static_cast<long long>(items.size()));
    for (std::size_t n = 0; n < r.items.size() && n < items.size(); ++n) {
      const BookedItem& item = r.items[n];
      const std::vector<std::string>& i = items[n];
      const std::string it = of + "item " + std::to_string(item.number) + " ";
      table.Add(it + "order", item.number, std::stoll(i[0]));
      table.Add(it + "code", item.code, i[1]);
      table.Add(it + "quantity", item.quantity, std::llround(std::stod(i[2]) * 1000));
      table.Add(it + "unit price", Amount(item.unitPrice), i[3]);
      char rate[16];
      if (item.totalizer < 16) {
        std::snprintf(rate, sizeof rate, "%02u,%02u%%", z.rate[item.totalizer] / 100u, z.rate[item.totalizer] % 100u);
      } else {
        const char* untaxed[6] = {"F1", "I1", "N1", "FS1", "IS1", "NS1"};
        std::snprintf(rate, sizeof rate, "%s", untaxed[item.totalizer - 16]);
      }
      table.Add(it + "rate", rate, i[4]);
      table.Add(it + "value", Amount(item.value - item.saleDiscount + item.saleSurcharge), i[5]);
      table.Add(it + "surcharge", Optional(item.saleSurcharge), i[6]);
      table.Add(it + "discount", Optional(item.saleDiscount), i[7]);
      table.Add(it + "cancelled", item.itemCancelled ? "1" : "0", i[8]);
      const long long later = item.surcharge - item.saleSurcharge;
      const long long laterDiscount = item.discount - item.saleDiscount;
      const std::string kind = later != 0 ? "65" : laterDiscount != 0 ? "68" : "NULL";  // 'A', 'D'
      table.Add(it + "later adjustment", kind + "|" + Optional(later != 0 ? later : laterDiscount), i[9] + "|" + i[10]);
    }
  }

  // The cancellation after its end: its own document with the cancelled
  // receipt's CCF, COO and total.
  for (const BookedReceipt& r : live.receipts) {
    if (!r.cancelled || r.cancelledWhileOpen) continue;
    const Rows c = Query("SELECT contCCF, TotalOperacao FROM CF_BP_CanceladosAPosteriori WHERE contCOOCancelado = " +
                         std::to_string(r.coo));
    table.Add("COO " + std::to_string(r.coo) + " cancellation", std::to_string(r.ccf) + "|" + Amount(r.total),
              c.size() == 1 ? c[0][0] + "|" + c[0][1] : "(none)");
  }
  table.Expect();
}

}  // namespace
