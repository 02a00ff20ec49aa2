// The fiscal-memory reading tables of the report database: the reading and
// the records it printed, each linked to it by the reading's COO and start
// time (contCOOLeitMF, HoraInicioLeitMF).
//
// Fields in creation order, which is the column order of the file: name,
// DAO type, size (a Text field's length in characters, else the type's
// width in bytes) and attributes.
#include "mdb/ReportSchema.h"

namespace {
constexpr ReportField kLeiturasMemoriaFiscalFields[] = {
    {"contCOO",         dbLong,           4, 0},  // COO of the fiscal-memory reading
    {"HoraInicio",      dbDate,           8, 0},  // start time of the reading
    {"contGNF",         dbLong,           4, 0},  // GNF
    {"contCRZ",         dbInteger,        2, 0},  // Z reduction counter (CRZ)
    {"contCRO",         dbInteger,        2, 0},  // restart counter (CRO)
    {"contCFD",         dbLong,           4, 0},  // detail-tape counter (CFD)
    {"RedZRestantes",   dbInteger,        2, 0},  // Z reductions left
    {"VersaoSBInicial", dbText,           8, dbVariableField},  // first version of the basic software, as "%02d.%02d.%02d"
    {"CodificacaoGT",   dbText,          10, dbFixedField},  // code word of the grand total
    {"DataProgGT",      dbDate,           8, 0},  // time of the last taxpayer programming, which set that code word
    {"HorarioVerao",    dbByte,           1, 0},  // daylight-saving flag of that programming
};
constexpr ReportIndex kLeiturasMemoriaFiscalIndex = {"IndiceLeiturasMF", {"contCOO", "HoraInicio"}, true};
}  // namespace

const ReportTable kLeiturasMemoriaFiscalTable = {"LeiturasMemoriaFiscal", 0, kLeiturasMemoriaFiscalFields, &kLeiturasMemoriaFiscalIndex};

namespace {
constexpr ReportField kContribuintesPorLeitMFFields[] = {
    {"contCOOLeitMF",    dbLong,           4, 0},  // COO of the fiscal-memory reading
    {"HoraInicioLeitMF", dbDate,           8, 0},  // start time of the reading
    {"Ordem",            dbInteger,        2, 0},  // order of the taxpayer in the reading, from 1
    {"CNPJ",             dbText,          30, dbVariableField},  // taxpayer's CNPJ
    {"InscEstadual",     dbText,          30, dbVariableField},  // state registration
    {"InscMunicipal",    dbText,          30, dbVariableField},  // municipal registration
    {"CodificacaoGT",    dbText,          20, dbVariableField},  // code word of the grand total
    {"TipoImpressora",   dbText,           1, dbFixedField},  // printer kind (one character)
    {"UF",               dbText,           2, dbFixedField},  // federal state
    {"contCRO",          dbInteger,        2, 0},  // restart counter (CRO) of the taxpayer record
    {"DataHoraProg",     dbDate,           8, 0},  // date and time of the taxpayer's programming
    {"HorarioVerao",     dbByte,           1, 0},  // daylight-saving flag of that record
    {"ValorGT",          dbCurrency,       8, 0},  // grand total at the end of this taxpayer's period
};
constexpr ReportIndex kContribuintesPorLeitMFIndex = {"IndiceContrPorMF", {"contCOOLeitMF", "HoraInicioLeitMF", "Ordem"}, false};
}  // namespace

const ReportTable kContribuintesPorLeitMFTable = {"ContribuintesPorLeitMF", 0, kContribuintesPorLeitMFFields, &kContribuintesPorLeitMFIndex};

namespace {
constexpr ReportField kReducoesPorLeitMFFields[] = {
    {"IDReducaoZ",         dbLong,           4, dbAutoIncrField},  // id
    {"contCOOLeitMF",      dbLong,           4, 0},  // COO of the fiscal-memory reading
    {"HoraInicioLeitMF",   dbDate,           8, 0},  // start time of the reading
    {"OrdemContribuinte",  dbInteger,        2, 0},  // order of the reduction's taxpayer in the reading
    {"contCRZ",            dbInteger,        2, 0},  // Z reduction counter (CRZ)
    {"contCOORedZ",        dbLong,           4, 0},  // COO of the reduction
    {"contCRO",            dbInteger,        2, 0},  // restart counter (CRO)
    {"DescontosICMS",      dbCurrency,       8, 0},  // ICMS discounts
    {"DescontosISSQN",     dbCurrency,       8, 0},  // ISSQN discounts
    {"AcrescimosICMS",     dbCurrency,       8, 0},  // ICMS surcharges
    {"AcrescimosISSQN",    dbCurrency,       8, 0},  // ISSQN surcharges
    {"CancelamentosICMS",  dbCurrency,       8, 0},  // ICMS cancellations
    {"CancelamentosISSQN", dbCurrency,       8, 0},  // ISSQN cancellations
    {"OperacoesNF",        dbCurrency,       8, 0},  // non-fiscal operations
    {"VendaBruta",         dbCurrency,       8, 0},  // gross sales of the reduction
    {"DataHora",           dbDate,           8, 0},  // date and time of the reduction
    {"HorarioVerao",       dbByte,           1, 0},  // daylight-saving flag of the reduction
};
constexpr ReportIndex kReducoesPorLeitMFIndex = {"IndiceRedZPorLeitMF", {"IDReducaoZ"}, true};
}  // namespace

const ReportTable kReducoesPorLeitMFTable = {"ReducoesPorLeitMF", 0, kReducoesPorLeitMFFields, &kReducoesPorLeitMFIndex};

namespace {
constexpr ReportField kTotalizacaoAliquotasFields[] = {
    {"TipoTotal",      dbText,           1, dbVariableField},  // owner of the total: "Z" a reduction, "M" a monthly summary, "G" a general summary
    {"CodTotalizador", dbLong,           4, 0},  // id of the owner row (IDReducaoZ, IDResumoMensal or IDResumoGeral)
    {"Aliquota",       dbText,           8, dbVariableField},  // a rate: the tax kind letter T or S followed by the rate text (six characters, seven from 100,00 % on); or a totalizer name "F", "I", "N", "FS", "IS", "NS"
    {"ValorTotal",     dbCurrency,       8, 0},  // total
};
}  // namespace

const ReportTable kTotalizacaoAliquotasTable = {"TotalizacaoAliquotas", 0, kTotalizacaoAliquotasFields, nullptr};

namespace {
constexpr ReportField kResumoMensalRedZFields[] = {
    {"IDResumoMensal",     dbLong,           4, dbAutoIncrField},  // id
    {"contCOOLeitMF",      dbLong,           4, 0},  // COO of the fiscal-memory reading
    {"HoraInicioLeitMF",   dbDate,           8, 0},  // start time of the reading
    {"OrdemContribuinte",  dbInteger,        2, 0},  // order number of the taxpayer
    {"Mes",                dbInteger,        2, 0},  // month
    {"Ano",                dbInteger,        2, 0},  // year
    {"DescontosICMS",      dbCurrency,       8, 0},  // ICMS discounts
    {"DescontosISSQN",     dbCurrency,       8, 0},  // ISSQN discounts
    {"AcrescimosICMS",     dbCurrency,       8, 0},  // ICMS surcharges
    {"AcrescimosISSQN",    dbCurrency,       8, 0},  // ISSQN surcharges
    {"CancelamentosICMS",  dbCurrency,       8, 0},  // ICMS cancellations
    {"CancelamentosISSQN", dbCurrency,       8, 0},  // ISSQN cancellations
    {"OperacoesNF",        dbCurrency,       8, 0},  // non-fiscal operations
    {"VendaBruta",         dbCurrency,       8, 0},  // gross sales
};
constexpr ReportIndex kResumoMensalRedZIndex = {"IndiceResumoMensal", {"IDResumoMensal"}, true};
}  // namespace

const ReportTable kResumoMensalRedZTable = {"ResumoMensalRedZ", 0, kResumoMensalRedZFields, &kResumoMensalRedZIndex};

namespace {
constexpr ReportField kResumoGeralRedZFields[] = {
    {"IDResumoGeral",      dbLong,           4, dbAutoIncrField},  // id
    {"contCOOLeitMF",      dbLong,           4, 0},  // COO of the fiscal-memory reading
    {"HoraInicioLeitMF",   dbDate,           8, 0},  // start time of the reading
    {"OrdemContribuinte",  dbInteger,        2, 0},  // order number of the taxpayer
    {"DescontosICMS",      dbCurrency,       8, 0},  // ICMS discounts
    {"DescontosISSQN",     dbCurrency,       8, 0},  // ISSQN discounts
    {"AcrescimosICMS",     dbCurrency,       8, 0},  // ICMS surcharges
    {"AcrescimosISSQN",    dbCurrency,       8, 0},  // ISSQN surcharges
    {"CancelamentosICMS",  dbCurrency,       8, 0},  // ICMS cancellations
    {"CancelamentosISSQN", dbCurrency,       8, 0},  // ISSQN cancellations
    {"OperacoesNF",        dbCurrency,       8, 0},  // non-fiscal operations
    {"VendaBruta",         dbCurrency,       8, 0},  // gross sales
};
constexpr ReportIndex kResumoGeralRedZIndex = {"IndiceResumoGeral", {"IDResumoGeral"}, true};
}  // namespace

const ReportTable kResumoGeralRedZTable = {"ResumoGeralRedZ", 0, kResumoGeralRedZFields, &kResumoGeralRedZIndex};

namespace {
constexpr ReportField kReinicioPorLeitMFFields[] = {
    {"contCOOLeitMF",    dbLong,           4, 0},  // COO of the fiscal-memory reading
    {"HoraInicioLeitMF", dbDate,           8, 0},  // start time of the reading
    {"contCRO",          dbInteger,        2, 0},  // restart counter (CRO)
    {"DataHora",         dbDate,           8, 0},  // date and time of the restart
    {"HorarioVerao",     dbByte,           1, 0},  // daylight-saving time in force (flag)
    {"ErroMemTrabalho",  dbBoolean,        1, 0},  // working-memory error flag
};
constexpr ReportIndex kReinicioPorLeitMFIndex = {"IndiceReinicioPorMF", {"contCOOLeitMF", "HoraInicioLeitMF", "contCRO"}, false};
}  // namespace

const ReportTable kReinicioPorLeitMFTable = {"ReinicioPorLeitMF", 0, kReinicioPorLeitMFFields, &kReinicioPorLeitMFIndex};

namespace {
constexpr ReportField kImpressaoMFDPorLeitMFFields[] = {
    {"contCOOLeitMF",    dbLong,           4, 0},  // COO of the fiscal-memory reading
    {"HoraInicioLeitMF", dbDate,           8, 0},  // start time of the reading
    {"DataHora",         dbDate,           8, 0},  // date and time of the detail-tape print
    {"HorarioVerao",     dbByte,           1, 0},  // daylight-saving time in force (flag)
    {"contCOOi",         dbLong,           4, 0},  // first COO printed
    {"contCOOf",         dbLong,           4, 0},  // last COO printed
};
constexpr ReportIndex kImpressaoMFDPorLeitMFIndex = {"IndicePrintMFDPorMF", {"contCOOLeitMF", "HoraInicioLeitMF", "DataHora"}, false};
}  // namespace

const ReportTable kImpressaoMFDPorLeitMFTable = {"ImpressaoMFDPorLeitMF", 0, kImpressaoMFDPorLeitMFFields, &kImpressaoMFDPorLeitMFIndex};

namespace {
constexpr ReportField kNSMFDsPorLeitMFFields[] = {
    {"contCOOLeitMF",    dbLong,           4, 0},  // COO of the fiscal-memory reading
    {"HoraInicioLeitMF", dbDate,           8, 0},  // start time of the reading
    {"mfdNumSerie",      dbText,          30, dbVariableField},  // serial number of a detail-tape memory (MFD)
    {"DataHora",         dbDate,           8, 0},  // date and time of its record
    {"HorarioVerao",     dbByte,           1, 0},  // daylight-saving time in force (flag)
};
constexpr ReportIndex kNSMFDsPorLeitMFIndex = {"IndiceNSMFDPorMF", {"contCOOLeitMF", "HoraInicioLeitMF", "mfdNumSerie", "DataHora"}, false};
}  // namespace

const ReportTable kNSMFDsPorLeitMFTable = {"NSMFDsPorLeitMF", 0, kNSMFDsPorLeitMFFields, &kNSMFDsPorLeitMFIndex};

namespace {
constexpr ReportField kVersoesSBPorLeitMFFields[] = {
    {"contCOOLeitMF",    dbLong,           4, 0},  // COO of the fiscal-memory reading
    {"HoraInicioLeitMF", dbDate,           8, 0},  // start time of the reading
    {"VersaoSB",         dbText,           8, dbVariableField},  // version of the basic software
    {"DataHora",         dbDate,           8, 0},  // date and time of its record
    {"HorarioVerao",     dbByte,           1, 0},  // daylight-saving time in force (flag)
};
constexpr ReportIndex kVersoesSBPorLeitMFIndex = {"IndiceSBPorMF", {"contCOOLeitMF", "HoraInicioLeitMF", "VersaoSB", "DataHora"}, false};
}  // namespace

const ReportTable kVersoesSBPorLeitMFTable = {"VersoesSBPorLeitMF", 0, kVersoesSBPorLeitMFFields, &kVersoesSBPorLeitMFIndex};
