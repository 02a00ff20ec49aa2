// The configuration tables of the report database (the rows in force are the
// newest of their code) and the two hidden tables of the application.
//
// Fields in creation order, which is the column order of the file: name,
// DAO type, size (a Text field's length in characters, else the type's
// width in bytes) and attributes.
#include "mdb/ReportSchema.h"

namespace {
constexpr ReportField kIdentidadeECFFields[] = {
    {"IDNumSerie", dbText,          30, dbVariableField},  // serial number of the printer
    {"Marca",      dbText,          30, dbVariableField},  // brand
    {"Modelo",     dbText,          30, dbVariableField},  // model
    {"Tipo",       dbText,           7, dbVariableField},  // kind of printer
};
}  // namespace

const ReportTable kIdentidadeECFTable = {"IdentidadeECF", 0, kIdentidadeECFFields, nullptr};

namespace {
constexpr ReportField kSeqLojaECFFields[] = {
    {"IDCodECFLoja", dbLong,           4, dbAutoIncrField},  // id
    {"Sequencial",   dbInteger,        2, 0},  // number of the ECF
    {"Loja",         dbInteger,        2, 0},  // number of the store
};
constexpr ReportIndex kSeqLojaECFIndex = {"IndiceSeqLojaECF", {"IDCodECFLoja"}, true};
}  // namespace

const ReportTable kSeqLojaECFTable = {"SeqLojaECF", 0, kSeqLojaECFFields, &kSeqLojaECFIndex};

namespace {
constexpr ReportField kContribuintesFields[] = {
    {"IDCodContribuinte", dbLong,           4, dbAutoIncrField},  // id
    {"CNPJ",              dbText,          30, dbVariableField},  // taxpayer's CNPJ
    {"InscEstadual",      dbText,          30, dbVariableField},  // state registration
    {"InscMunicipal",     dbText,          30, dbVariableField},  // municipal registration
    {"CodificacaoGT",     dbText,          20, dbVariableField},  // code word of the grand total
    {"TipoImpressora",    dbText,           1, dbFixedField},  // printer kind ('B' on a passenger-ticket printer)
    {"UF",                dbText,           2, dbFixedField},  // federal state
};
constexpr ReportIndex kContribuintesIndex = {"IndiceContribuintes", {"IDCodContribuinte"}, true};
}  // namespace

const ReportTable kContribuintesTable = {"Contribuintes", 0, kContribuintesFields, &kContribuintesIndex};

namespace {
constexpr ReportField kClichesFields[] = {
    {"IDCodCliche", dbLong,           4, dbAutoIncrField},  // id
    {"Texto",       dbMemo,           0, 0},  // text of the cliché (the shop's header lines)
};
constexpr ReportIndex kClichesIndex = {"IndiceCliches", {"IDCodCliche"}, true};
}  // namespace

const ReportTable kClichesTable = {"Cliches", 0, kClichesFields, &kClichesIndex};

namespace {
constexpr ReportField kMoedaCorrenteFields[] = {
    {"IDSimbMoeda", dbLong,           4, dbAutoIncrField},  // id
    {"Simbolo",     dbText,           2, dbFixedField},  // currency symbol
};
constexpr ReportIndex kMoedaCorrenteIndex = {"IndiceMoedaCorrente", {"IDSimbMoeda"}, true};
}  // namespace

const ReportTable kMoedaCorrenteTable = {"MoedaCorrente", 0, kMoedaCorrenteFields, &kMoedaCorrenteIndex};

namespace {
constexpr ReportField kMeiosPgtoFields[] = {
    {"IDRegMeioPgto", dbLong,           4, dbAutoIncrField},  // id
    {"Tipo",          dbText,           2, dbFixedField},  // number of the payment method, two digits ("01" to "20")
    {"Descricao",     dbText,          30, dbVariableField},  // name of the payment method
    {"TEF",           dbBoolean,        1, 0},  // linked credit or debit vouchers allowed
};
constexpr ReportIndex kMeiosPgtoIndex = {"IndiceMeiosPgto", {"IDRegMeioPgto"}, true};
}  // namespace

const ReportTable kMeiosPgtoTable = {"MeiosPgto", 0, kMeiosPgtoFields, &kMeiosPgtoIndex};

namespace {
constexpr ReportField kAliquotasFields[] = {
    {"IDCodAliquota", dbLong,           4, dbAutoIncrField},  // id
    {"Tipo",          dbByte,           1, 0},  // tax kind: the character code of 'T' (ICMS) or 'S' (ISSQN)
    {"Aliquota",      dbText,           7, dbVariableField},  // the rate as text (seven characters from 100,00 % on), or a totalizer name ("F1", "I1", "N1", "FS1", "IS1", "NS1")
    {"Indice",        dbByte,           1, 0},  // position in the printer's rate table (0 to 15); 255 for the default rows
};
constexpr ReportIndex kAliquotasIndex = {"IndiceAliquotas", {"IDCodAliquota"}, true};
}  // namespace

const ReportTable kAliquotasTable = {"Aliquotas", 0, kAliquotasFields, &kAliquotasIndex};

namespace {
constexpr ReportField kOperacoesNFFields[] = {
    {"IDRegOperacaoNF", dbLong,           4, dbAutoIncrField},  // id
    {"Tipo",            dbText,           2, dbFixedField},  // number of the non-fiscal totalizer, two digits
    {"Descricao",       dbText,          30, dbVariableField},  // name of the totalizer
};
constexpr ReportIndex kOperacoesNFIndex = {"IndiceOperacoesNF", {"IDRegOperacaoNF"}, true};
}  // namespace

const ReportTable kOperacoesNFTable = {"OperacoesNF", 0, kOperacoesNFFields, &kOperacoesNFIndex};

namespace {
constexpr ReportField kTiposRelGerenciaisFields[] = {
    {"IDRegRelGerencial", dbLong,           4, dbAutoIncrField},  // id
    {"Tipo",              dbText,           2, dbFixedField},  // number of the report type, two digits
    {"Nome",              dbText,          30, dbVariableField},  // name of the report type
};
constexpr ReportIndex kTiposRelGerenciaisIndex = {"IndiceTiposRelGerenciais", {"IDRegRelGerencial"}, true};
}  // namespace

const ReportTable kTiposRelGerenciaisTable = {"TiposRelGerenciais", 0, kTiposRelGerenciaisFields, &kTiposRelGerenciaisIndex};

namespace {
constexpr ReportField kAppTableAFields[] = {
    {"id",    dbByte,           1, 0},  // command code
    {"start", dbDate,           8, 0},  // start time of the command
    {"end",   dbDate,           8, 0},  // end time of the command
    {"data",  dbLongBinary,     0, 0},  // the command's bytes
};
}  // namespace

const ReportTable kAppTableATable = {"AppTableA", dbHiddenObject, kAppTableAFields, nullptr};

namespace {
constexpr ReportField kAppTableBFields[] = {
    {"file", dbLongBinary,     0, 0},  // the whole detail-tape file that the report was made from
};
}  // namespace

const ReportTable kAppTableBTable = {"AppTableB", dbHiddenObject, kAppTableBFields, nullptr};
