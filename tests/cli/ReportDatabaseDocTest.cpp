// The example queries of the report database's document, run as a reader
// runs them: taken from docs/report-database.md and put to the database
// that the command makes of the one-day sample. Their answers are checked
// against the sample's script (the first receipt, the items of COO 2) and
// against the Z reduction's own totals.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "CliRunner.h"
#include "fixtures/TempDir.h"
#include "support/SampleFiles.h"
#include "support/SqliteQuery.h"

namespace {

using testsupport::SqlRows;

// The SQL blocks of the document, in their order.
std::vector<std::string> ExampleQueries() {
  const std::string doc = testsupport::ReadFileBytes(std::string(TAVI_DOCS_DIR) + "/report-database.md");
  std::vector<std::string> queries;
  const std::string open = "```sql\n";
  for (std::size_t at = doc.find(open); at != std::string::npos; at = doc.find(open, at)) {
    at += open.size();
    const std::size_t end = doc.find("```", at);
    if (end == std::string::npos) break;
    queries.push_back(doc.substr(at, end - at));
    at = end + 3;
  }
  return queries;
}

long Cents(const std::string& reais) { return std::lround(std::stod(reais) * 100); }

TEST(ReportDatabaseDocument, ExampleQueriesAnswerOnTheSample) {
  testsupport::TempDir dir;
  const std::string dump = testsupport::CopySampleFile(dir, clitest::SampleDumps(), "one-day.mfd");
  clitest::RunOptions options;
  options.cwd = dir.Path();
  const clitest::Outcome made = clitest::Run({"mdb", dump, dir.File("o.mdb")}, options);
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string db = dir.File("o.mdb");

  const std::vector<std::string> queries = ExampleQueries();
  ASSERT_EQ(queries.size(), 3u);

  // The receipts of the day: every fiscal receipt that stands, the first
  // one's total as its items and surcharge make it.
  const SqlRows receipts = testsupport::QueryDatabase(db, queries[0]);
  const SqlRows standing = testsupport::QueryDatabase(
      db, "SELECT count(*) FROM Documentos d JOIN CuponsFiscais c ON c.contCOO = d.contCOO AND c.HoraInicio = "
          "d.HoraInicio WHERE d.TipoDocumento = 0 AND coalesce(c.Cancelado, 0) = 0");
  ASSERT_FALSE(receipts.empty());
  EXPECT_EQ(std::to_string(receipts.size()), standing.at(0).at(0));
  EXPECT_EQ(receipts[0], (std::vector<std::string>{"2", "2024-03-15 08:05:00", "51.15"}));

  // The items of COO 2, the quantity as printed (0,350 kg).
  const SqlRows items = testsupport::QueryDatabase(db, queries[1]);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0][1], "ARROZ TIPO 1 5KG");
  EXPECT_EQ(items[2], (std::vector<std::string>{"3", "QUEIJO MUSSARELA KG", "0.35", "39.9", "13.96"}));

  // The Z's totals by rate add up to the reduction's partial totals and
  // taxes.
  const SqlRows rates = testsupport::QueryDatabase(db, queries[2]);
  ASSERT_FALSE(rates.empty());
  long base = 0, tax = 0;
  for (const auto& row : rates) {
    EXPECT_EQ(row[0], "1");
    EXPECT_EQ(row[1], "2024-03-15");
    base += Cents(row[4]);
    tax += Cents(row[5]);
  }
  const SqlRows z = testsupport::QueryDatabase(
      db, "SELECT (totalParciaisICMS + totalParciaisISSQN) / 100, (totalImpostoICMS + totalImpostoISSQN) / 100 "
          "FROM LeiturasX_ReducoesZ WHERE DataReferencia IS NOT NULL");
  ASSERT_EQ(z.size(), 1u);
  EXPECT_EQ(std::to_string(base), z[0][0]);
  EXPECT_EQ(std::to_string(tax), z[0][1]);
}

}  // namespace
