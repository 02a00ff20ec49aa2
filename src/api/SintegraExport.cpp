// TaviGeraSintegra: the Sintegra file of one calendar month of a dump.
//
// Flow (api/ExportInput.h): a signed input is unpacked first (into dumpPath +
// "temp", removed when the call ends; 1 when it cannot be); the dump is
// identified; the driver writes the file (sintegra/SintegraDriver.h gives its
// codes). An output that names one of the library's own files or one of
// the call's files (the input, the working copies of a signed input, the
// repaired copies; ExportInput::AllowsOutput), or that is not a regular
// file, is protected as an input is: the driver refuses it with 4 when it
// opens the output, after the checks of the input and the month. A second export while one runs is
// refused with 1, and no exception leaves the library.
#include <string>
#include <vector>

#include "api/ExportGuard.h"
#include "api/ExportInput.h"
#include "reports/ExportContext.h"
#include "sintegra/SintegraDriver.h"
#include "tavidrel.h"

extern "C" {

TAVI_API int TAVI_STDCALL TaviGeraSintegra(const char* dumpPath, const char* outPath, int year, int month,
                                           const char* name, const char* street, uint32_t streetNumber,
                                           const char* complement, const char* district, const char* cep,
                                           const char* municipality, const char* telephone, const char* fax,
                                           const char* contact, uint8_t registerFlags) {
  return GuardedExport(kReportNotOpened, [&] {
    const std::string out = outPath != nullptr ? outPath : "";
    ExportInput input;
    const int prepared = input.Prepare(dumpPath);
    if (prepared != kReportDone) return prepared;
    SintegraRecordValues values;
    values.name = name;
    values.street = street;
    values.streetNumber = streetNumber;
    values.complement = complement;
    values.district = district;
    values.cep = cep;
    values.municipality = municipality;
    values.telephone = telephone;
    values.fax = fax;
    values.contact = contact;
    std::vector<std::string> protect = {input.Input()};
    if (!out.empty() && (NamesLibraryFile(out) || !input.AllowsOutput(out)))
      protect.push_back(out);
    return GenerateSintegraFile(input.Path(), out.c_str(), year, month, values, registerFlags, protect);
  });
}

}  // extern "C"
