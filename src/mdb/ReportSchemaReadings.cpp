// The X reading and Z reduction tables of the report database.
//
// Fields in creation order, which is the column order of the file: name,
// DAO type, size (a Text field's length in characters, else the type's
// width in bytes) and attributes.
#include "mdb/ReportSchema.h"

namespace {
constexpr ReportField kLeiturasX_ReducoesZFields[] = {
    {"contCOO",                   dbLong,           4, 0},  // COO of the reading
    {"HoraInicio",                dbDate,           8, 0},  // start time of the reading
    {"DataReferencia",            dbDate,           8, 0},  // Z reduction: the day's operation start time (the movement date)
    {"TipoImpressora",            dbByte,           1, 0},  // printer kind as a character code ('B' on a passenger-ticket printer)
    {"contGNF",                   dbLong,           4, 0},  // GNF
    {"contCRO",                   dbInteger,        2, 0},  // restart counter (CRO)
    {"contCRZ",                   dbInteger,        2, 0},  // Z reduction counter (CRZ)
    {"contCDC",                   dbInteger,        2, 0},  // credit or debit voucher counter (CDC)
    {"contNFC",                   dbInteger,        2, 0},  // cancelled non-fiscal operation counter (NFC)
    {"contGRG",                   dbLong,           4, 0},  // general management report counter (GRG)
    {"contCCF_CBP",               dbLong,           4, 0},  // fiscal receipt counter (CCF; CBP on a passenger-ticket printer)
    {"contCFC_BPC",               dbInteger,        2, 0},  // cancelled receipt counter (CFC; BPC on a passenger-ticket printer)
    {"contCFD",                   dbLong,           4, 0},  // detail-tape counter (CFD)
    {"totalGT",                   dbCurrency,       8, 0},  // grand total
    {"totalVB",                   dbCurrency,       8, 0},  // the day's gross sales
    {"totalCancICMS",             dbCurrency,       8, 0},  // ICMS cancellations
    {"totalDescICMS",             dbCurrency,       8, 0},  // ICMS discounts
    {"totalAcresICMS",            dbCurrency,       8, 0},  // ICMS surcharges
    {"totalParciaisICMS",         dbCurrency,       8, 0},  // sum of the partial totals of the ICMS rates
    {"totalImpostoICMS",          dbCurrency,       8, 0},  // ICMS tax of those rates
    {"totalCancISSQN",            dbCurrency,       8, 0},  // ISSQN cancellations
    {"totalDescISSQN",            dbCurrency,       8, 0},  // ISSQN discounts
    {"totalAcresISSQN",           dbCurrency,       8, 0},  // ISSQN surcharges
    {"totalISSQN",                dbCurrency,       8, 0},  // ISSQN sales total
    {"totalImpostoISSQN",         dbCurrency,       8, 0},  // ISSQN tax of the ISSQN rates
    {"totalParciaisISSQN",        dbCurrency,       8, 0},  // sum of the partial totals of the ISSQN rates
    {"totalVendaLiquida",         dbCurrency,       8, 0},  // ICMS sales total
    {"totalSubstTributariaICMS",  dbCurrency,       8, 0},  // tax-substitution total F
    {"totalIsencaoICMS",          dbCurrency,       8, 0},  // exempt total I
    {"totalNaoIncidenciaICMS",    dbCurrency,       8, 0},  // non-incidence total N
    {"totalSubstTributariaISSQN", dbCurrency,       8, 0},  // ISSQN tax-substitution total FS
    {"totalIsencaoISSQN",         dbCurrency,       8, 0},  // ISSQN exempt total IS
    {"totalNaoIncidenciaISSQN",   dbCurrency,       8, 0},  // ISSQN non-incidence total NS
    {"totalCancNF",               dbCurrency,       8, 0},  // non-fiscal cancellations
    {"totalDescNF",               dbCurrency,       8, 0},  // non-fiscal discounts
    {"totalAcresNF",              dbCurrency,       8, 0},  // non-fiscal surcharges
    {"totalTroco",                dbCurrency,       8, 0},  // the day's change
    {"indNCN",                    dbInteger,        2, 0},  // documents not issued (NCN)
    {"tempoEmitindoFiscal",       dbDate,           8, 0},  // time spent emitting fiscal documents, as a span
    {"tempoOperacional",          dbDate,           8, 0},  // operating time, as a span
    {"mfdNumSerie",               dbText,          30, dbVariableField},  // serial number of the detail-tape memory (MFD)
    {"mfdRestante",               dbInteger,        2, 0},  // Z reductions left
};
}  // namespace

const ReportTable kLeiturasX_ReducoesZTable = {"LeiturasX_ReducoesZ", 0, kLeiturasX_ReducoesZFields, nullptr};

namespace {
constexpr ReportField kAliqPorReducaoFields[] = {
    {"contCOOReducao",    dbLong,           4, 0},  // COO of the reading
    {"HoraInicioReducao", dbDate,           8, 0},  // start time of the reading
    {"CodAliquota",       dbLong,           4, 0},  // id of the Aliquotas row of the rate
    {"Valor",             dbCurrency,       8, 0},  // partial total of the rate
    {"Imposto",           dbCurrency,       8, 0},  // tax of the rate
};
}  // namespace

const ReportTable kAliqPorReducaoTable = {"AliqPorReducao", 0, kAliqPorReducaoFields, nullptr};

namespace {
constexpr ReportField kRGPorReducaoFields[] = {
    {"contCOOReducao",    dbLong,           4, 0},  // COO of the reading
    {"HoraInicioReducao", dbDate,           8, 0},  // start time of the reading
    {"IDTipo",            dbLong,           4, 0},  // id of the TiposRelGerenciais row of the report type
    {"contCER",           dbInteger,        2, 0},  // counter of that report type (CER)
};
}  // namespace

const ReportTable kRGPorReducaoTable = {"RGPorReducao", 0, kRGPorReducaoFields, nullptr};
