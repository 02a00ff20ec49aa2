// The item, payment, operation and cancellation tables of the report database.
//
// Fields in creation order, which is the column order of the file: name,
// DAO type, size (a Text field's length in characters, else the type's
// width in bytes) and attributes.
#include "mdb/ReportSchema.h"

namespace {
constexpr ReportField kItensPorCupomFields[] = {
    {"contCOOCupom",       dbLong,           4, 0},  // COO of the receipt
    {"HoraInicioCupom",    dbDate,           8, 0},  // start time of the receipt
    {"Ordem",              dbInteger,        2, 0},  // number of the item on the receipt
    {"CodigoItem",         dbLong,           4, 0},  // id of the ItensCadastrados row of the item
    {"Quantidade",         dbSingle,         4, 0},  // quantity
    {"ValorUnitario",      dbCurrency,       8, 0},  // unit price
    {"SituacaoTributaria", dbLong,           4, 0},  // id of the Aliquotas row of the item's tax rate or totalizer
    {"ValorTotal",         dbCurrency,       8, 0},  // total of the item
    {"ValorAcrescimo",     dbCurrency,       8, 0},  // surcharge on the item
    {"ValorDesconto",      dbCurrency,       8, 0},  // discount on the item
    {"Cancelado",          dbBoolean,        1, 0},  // the item was cancelled
    {"AcresDescPosterior", dbByte,           1, 0},  // kind of a later surcharge or discount on the item (command "ACRÉSCIMO/DESCONTO ITEM POSTERIOR")
    {"ValorPosterior",     dbCurrency,       8, 0},  // amount of that later surcharge or discount
};
constexpr ReportIndex kItensPorCupomIndex = {"IndiceItensPorCupom", {"contCOOCupom", "HoraInicioCupom", "Ordem", "CodigoItem"}, false};
}  // namespace

const ReportTable kItensPorCupomTable = {"ItensPorCupom", 0, kItensPorCupomFields, &kItensPorCupomIndex};

namespace {
constexpr ReportField kItensCadastradosFields[] = {
    {"IDCodigoItem", dbLong,           4, dbAutoIncrField},  // id
    {"Codigo",       dbText,          50, dbVariableField},  // item code
    {"Descricao",    dbText,         255, dbVariableField},  // item description
    {"UnidMedida",   dbText,           3, dbVariableField},  // unit of measure
};
constexpr ReportIndex kItensCadastradosIndex = {"IndiceItensCadastrados", {"IDCodigoItem"}, true};
}  // namespace

const ReportTable kItensCadastradosTable = {"ItensCadastrados", 0, kItensCadastradosFields, &kItensCadastradosIndex};

namespace {
constexpr ReportField kPgtosPorDocumentoFields[] = {
    {"contCOODoc",         dbLong,           4, 0},  // COO of the document
    {"HoraInicioDoc",      dbDate,           8, 0},  // start time of the document
    {"IDTipo",             dbLong,           4, 0},  // id of the MeiosPgto row of the payment method
    {"Valor",              dbCurrency,       8, 0},  // amount
    {"NumeroParcelas",     dbByte,           1, 0},  // number of instalments
    {"DescricaoAdicional", dbText,          80, dbVariableField},  // additional description of the payment
};
}  // namespace

const ReportTable kPgtosPorDocumentoTable = {"PgtosPorDocumento", 0, kPgtosPorDocumentoFields, nullptr};

namespace {
constexpr ReportField kOperNFPorDocumentoFields[] = {
    {"contCOODoc",    dbLong,           4, 0},  // COO of the document
    {"HoraInicioDoc", dbDate,           8, 0},  // start time of the document
    {"IDTipo",        dbLong,           4, 0},  // id of the OperacoesNF row of the non-fiscal totalizer
    {"contCON",       dbInteger,        2, 0},  // counter of that totalizer (CON)
    {"Valor",         dbCurrency,       8, 0},  // amount
};
}  // namespace

const ReportTable kOperNFPorDocumentoTable = {"OperNFPorDocumento", 0, kOperNFPorDocumentoFields, nullptr};

namespace {
constexpr ReportField kEstornosFields[] = {
    {"contCOO",        dbLong,           4, 0},  // COO of the reversal
    {"HoraInicio",     dbDate,           8, 0},  // start time of the reversal
    {"contGNF",        dbLong,           4, 0},  // general non-fiscal operation counter (GNF)
    {"TipoOrigem",     dbLong,           4, 0},  // id of the MeiosPgto row of the method the amount leaves
    {"TipoDestino",    dbLong,           4, 0},  // id of the MeiosPgto row of the method it goes to
    {"Valor",          dbCurrency,       8, 0},  // amount
    {"COODoDocumento", dbLong,           4, 0},  // COO of the document whose payment is reversed
};
constexpr ReportIndex kEstornosIndex = {"IndiceEstornos", {"contCOO", "HoraInicio", "contGNF", "TipoOrigem", "TipoDestino"}, false};
}  // namespace

const ReportTable kEstornosTable = {"Estornos", 0, kEstornosFields, &kEstornosIndex};

namespace {
constexpr ReportField kCF_BP_CanceladosAPosterioriFields[] = {
    {"contCOO",          dbLong,           4, 0},  // COO of the cancellation
    {"HoraInicio",       dbDate,           8, 0},  // start time of the cancellation
    {"contCCF",          dbLong,           4, 0},  // fiscal receipt counter (CCF)
    {"contCOOCancelado", dbLong,           4, 0},  // COO of the cancelled receipt or ticket
    {"contGNFCancelado", dbLong,           4, 0},  // GNF of the cancelled document
    {"contCFC",          dbInteger,        2, 0},  // cancelled fiscal receipt counter (CFC)
    {"CDCsCancelados",   dbInteger,        2, 0},  // number of credit or debit vouchers cancelled with it
    {"TotalOperacao",    dbCurrency,       8, 0},  // net sales of the cancelled document
    {"DescICMSCanc",     dbCurrency,       8, 0},  // ICMS discount total of the cancelled document
    {"DescISSQNCanc",    dbCurrency,       8, 0},  // ISSQN discount total of the cancelled document
    {"TipoImpressora",   dbByte,           1, 0},  // printer kind as a character code ('B' on a passenger-ticket printer)
};
constexpr ReportIndex kCF_BP_CanceladosAPosterioriIndex = {"IndiceCF_BPCancelados", {"contCOO", "HoraInicio"}, true};
}  // namespace

const ReportTable kCF_BP_CanceladosAPosterioriTable = {"CF_BP_CanceladosAPosteriori", 0, kCF_BP_CanceladosAPosterioriFields, &kCF_BP_CanceladosAPosterioriIndex};

namespace {
constexpr ReportField kCNFCanceladosAPosterioriFields[] = {
    {"contCOO",          dbLong,           4, 0},  // COO of the cancellation
    {"HoraInicio",       dbDate,           8, 0},  // start time of the cancellation
    {"contGNF",          dbLong,           4, 0},  // general non-fiscal operation counter (GNF)
    {"contCOOCancelado", dbLong,           4, 0},  // COO of the cancelled non-fiscal receipt
    {"contGNFCancelado", dbInteger,        2, 0},  // GNF of the cancelled receipt (its low 16 bits)
    {"CDCsCancelados",   dbInteger,        2, 0},  // number of credit or debit vouchers cancelled with it
    {"TotalOperacao",    dbCurrency,       8, 0},  // total of the cancelled receipt
    {"DescNFCanc",       dbCurrency,       8, 0},  // discount total of the cancelled receipt
};
constexpr ReportIndex kCNFCanceladosAPosterioriIndex = {"IndiceComprovantesCancelados", {"contCOO", "HoraInicio"}, true};
}  // namespace

const ReportTable kCNFCanceladosAPosterioriTable = {"CNFCanceladosAPosteriori", 0, kCNFCanceladosAPosterioriFields, &kCNFCanceladosAPosterioriIndex};
