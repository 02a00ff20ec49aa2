// The document tables of the report database: one Documentos row per printed
// document and, beside it, the row of its kind; the event log of the replay.
//
// Fields in creation order, which is the column order of the file: name,
// DAO type, size (a Text field's length in characters, else the type's
// width in bytes) and attributes.
#include "mdb/ReportSchema.h"

namespace {
constexpr ReportField kDocumentosFields[] = {
    {"contCOO",          dbLong,           4, 0},  // the document's COO (operation counter)
    {"HoraInicio",       dbDate,           8, 0},  // the time at which the document began
    {"HoraTermino",      dbDate,           8, 0},  // the time at which it ended
    {"HorarioVerao",     dbByte,           1, 0},  // daylight-saving time in force (flag)
    {"TipoDocumento",    dbByte,           1, 0},  // code of the command that made the document
    {"NumSerieECF",      dbText,          30, dbVariableField},  // serial number of the printer
    {"CodECFLoja",       dbLong,           4, 0},  // id of the SeqLojaECF row in force
    {"CodContribuinte",  dbLong,           4, 0},  // id of the Contribuintes row in force
    {"CodCliche",        dbLong,           4, 0},  // id of the Cliches row in force
    {"VersaoSoftware",   dbText,           8, dbVariableField},  // version of the printer's basic software, as "%c%c.%c%c.%c%c"
    {"TotalizadorGeral", dbText,          30, dbVariableField},  // grand total, coded as text
};
}  // namespace

const ReportTable kDocumentosTable = {"Documentos", 0, kDocumentosFields, nullptr};

namespace {
constexpr ReportField kCuponsFiscaisFields[] = {
    {"contCOO",                 dbLong,           4, 0},  // COO of the receipt
    {"HoraInicio",              dbDate,           8, 0},  // start time of the receipt
    {"contCCF",                 dbLong,           4, 0},  // fiscal receipt counter (CCF)
    {"CNPJ_CPFConsumidor",      dbText,          30, dbVariableField},  // consumer's CNPJ or CPF
    {"Nome",                    dbText,          30, dbVariableField},  // consumer's name
    {"Endereco",                dbText,          80, dbVariableField},  // consumer's address
    {"SubTotal",                dbCurrency,       8, 0},  // subtotal
    {"ValorAcrescimo",          dbCurrency,       8, 0},  // surcharge on the subtotal
    {"ValorDesconto",           dbCurrency,       8, 0},  // discount on the subtotal
    {"Total",                   dbCurrency,       8, 0},  // total
    {"SomaPgto",                dbCurrency,       8, 0},  // sum of the payments
    {"Troco",                   dbCurrency,       8, 0},  // change
    {"TextoSuplementar",        dbMemo,           0, 0},  // supplementary text printed at the end
    {"Cancelado",               dbBoolean,        1, 0},  // the receipt was cancelled
    {"CupomAdicional",          dbBoolean,        1, 0},  // an additional copy was printed (command "CUPOM ADICIONAL")
    {"DescontoISSDesabilitado", dbBoolean,        1, 0},  // discounts on ISSQN items were disabled
    {"contCRZ",                 dbLong,           4, 0},  // Z reduction counter (CRZ)
};
constexpr ReportIndex kCuponsFiscaisIndex = {"IndiceCuponsFiscais", {"contCOO", "HoraInicio"}, true};
}  // namespace

const ReportTable kCuponsFiscaisTable = {"CuponsFiscais", 0, kCuponsFiscaisFields, &kCuponsFiscaisIndex};

namespace {
constexpr ReportField kBilhetesPassagemFields[] = {
    {"contCOO",              dbLong,           4, 0},  // COO of the ticket
    {"HoraInicio",           dbDate,           8, 0},  // start time of the ticket
    {"contCBP",              dbLong,           4, 0},  // passenger ticket counter (CBP)
    {"RG_Passageiro",        dbText,          30, dbVariableField},  // passenger's identity document (RG)
    {"Nome",                 dbText,          30, dbVariableField},  // passenger's name
    {"Endereco",             dbText,          80, dbVariableField},  // passenger's address
    {"Modalidade_Categoria", dbText,          50, dbVariableField},  // modality and category of the transport, as text
    {"Agente",               dbText,          50, dbVariableField},  // agent
    {"Percurso",             dbText,          50, dbVariableField},  // route
    {"Origem",               dbText,          50, dbVariableField},  // origin
    {"Destino",              dbText,          50, dbVariableField},  // destination
    {"Embarque",             dbDate,           8, 0},  // boarding date and time
    {"Poltrona",             dbText,           3, dbVariableField},  // seat
    {"Plataforma",           dbText,           3, dbVariableField},  // platform
    {"SubTotal",             dbCurrency,       8, 0},  // subtotal
    {"ValorAcrescimo",       dbCurrency,       8, 0},  // surcharge on the subtotal
    {"ValorDesconto",        dbCurrency,       8, 0},  // discount on the subtotal
    {"Total",                dbCurrency,       8, 0},  // total
    {"SomaPgto",             dbCurrency,       8, 0},  // sum of the payments
    {"Troco",                dbCurrency,       8, 0},  // change
    {"TextoSuplementar",     dbMemo,           0, 0},  // supplementary text printed at the end
    {"Cancelado",            dbBoolean,        1, 0},  // the ticket was cancelled
    {"CupomAdicional",       dbBoolean,        1, 0},  // an additional copy was printed (command "CUPOM ADICIONAL")
};
constexpr ReportIndex kBilhetesPassagemIndex = {"IndiceBilhetes", {"contCOO", "HoraInicio"}, true};
}  // namespace

const ReportTable kBilhetesPassagemTable = {"BilhetesPassagem", 0, kBilhetesPassagemFields, &kBilhetesPassagemIndex};

namespace {
constexpr ReportField kComprovantesNFFields[] = {
    {"contCOO",              dbLong,           4, 0},  // COO of the non-fiscal receipt
    {"HoraInicio",           dbDate,           8, 0},  // start time of the receipt
    {"contGNF",              dbLong,           4, 0},  // general non-fiscal operation counter (GNF)
    {"CNPJ_CPFConsumidor",   dbText,          30, dbVariableField},  // consumer's CNPJ or CPF
    {"Nome",                 dbText,          30, dbVariableField},  // consumer's name
    {"Endereco",             dbText,          80, dbVariableField},  // consumer's address
    {"SubTotal",             dbCurrency,       8, 0},  // subtotal
    {"ValorAcrescimo",       dbCurrency,       8, 0},  // surcharge on the subtotal
    {"ValorDesconto",        dbCurrency,       8, 0},  // discount on the subtotal
    {"Total",                dbCurrency,       8, 0},  // total
    {"SomaPgto",             dbCurrency,       8, 0},  // sum of the payments
    {"Troco",                dbCurrency,       8, 0},  // change
    {"TextoSuplementar",     dbMemo,           0, 0},  // supplementary text printed at the end
    {"Cancelado",            dbBoolean,        1, 0},  // the receipt was cancelled
    {"ComprovanteAdicional", dbBoolean,        1, 0},  // an additional copy was printed (command "COMPROVANTE NÃO-FISCAL ADICIONAL")
};
constexpr ReportIndex kComprovantesNFIndex = {"IndiceComprovantesNF", {"contCOO", "HoraInicio"}, true};
}  // namespace

const ReportTable kComprovantesNFTable = {"ComprovantesNF", 0, kComprovantesNFFields, &kComprovantesNFIndex};

namespace {
constexpr ReportField kRelatoriosGerenciaisFields[] = {
    {"contCOO",        dbLong,           4, 0},  // COO of the report
    {"HoraInicio",     dbDate,           8, 0},  // start time of the report
    {"contGNF",        dbLong,           4, 0},  // general non-fiscal operation counter (GNF)
    {"contGRG",        dbLong,           4, 0},  // general management report counter (GRG)
    {"contCER",        dbInteger,        2, 0},  // counter of this report type (CER)
    {"IDTipo",         dbLong,           4, 0},  // id of the TiposRelGerenciais row of the report type
    {"TextoRelatorio", dbMemo,           0, 0},  // text of the report
};
constexpr ReportIndex kRelatoriosGerenciaisIndex = {"IndiceRelatoriosGerenciais", {"contCOO", "HoraInicio"}, true};
}  // namespace

const ReportTable kRelatoriosGerenciaisTable = {"RelatoriosGerenciais", 0, kRelatoriosGerenciaisFields, &kRelatoriosGerenciaisIndex};

namespace {
constexpr ReportField kDebitoCreditoFields[] = {
    {"contCOO",             dbLong,           4, 0},  // COO of the voucher
    {"HoraInicio",          dbDate,           8, 0},  // start time of the voucher
    {"contCOOVinculado",    dbLong,           4, 0},  // COO of the document the voucher is linked to
    {"contCDC",             dbInteger,        2, 0},  // credit or debit voucher counter (CDC)
    {"contGNF",             dbLong,           4, 0},  // general non-fiscal operation counter (GNF)
    {"CNPJ_CPFConsumidor",  dbText,          30, dbVariableField},  // consumer's CNPJ or CPF
    {"Nome",                dbText,          30, dbVariableField},  // consumer's name
    {"Endereco",            dbText,          80, dbVariableField},  // consumer's address
    {"FormaPgto",           dbLong,           4, 0},  // id of the MeiosPgto row of the payment method
    {"NumeroVia",           dbByte,           1, 0},  // copy: 1 first, 2 second
    {"ValorCompra",         dbCurrency,       8, 0},  // amount of the purchase
    {"ValorPgto",           dbCurrency,       8, 0},  // amount paid with the method
    {"ParcelaAtual",        dbByte,           1, 0},  // number of this instalment
    {"NumeroParcelas",      dbByte,           1, 0},  // number of instalments
    {"TextoAdministradora", dbMemo,           0, 0},  // text printed in the voucher
    {"Estorno",             dbBoolean,        1, 0},  // the voucher is a reversal
    {"ValorEstorno",        dbCurrency,       8, 0},  // amount reversed
};
constexpr ReportIndex kDebitoCreditoIndex = {"IndiceDebitoCredito", {"contCOO", "HoraInicio"}, true};
}  // namespace

const ReportTable kDebitoCreditoTable = {"DebitoCredito", 0, kDebitoCreditoFields, &kDebitoCreditoIndex};

namespace {
constexpr ReportField kInicializacaoIntervencaoFields[] = {
    {"EstampaTempo", dbDate,           8, 0},  // time of the event
    {"COO",          dbLong,           4, 0},  // COO when the event happened
    {"Evento",       dbText,         255, dbVariableField},  // the event, as text
    {"Detalhes",     dbMemo,           0, 0},  // details of the event
};
}  // namespace

const ReportTable kInicializacaoIntervencaoTable = {"InicializacaoIntervencao", 0, kInicializacaoIntervencaoFields, nullptr};
