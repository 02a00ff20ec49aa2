/* SPDX-License-Identifier: Apache-2.0 */
/*
 * tavidrel.h - the C interface of the Tavidrel library.
 *
 * Every export takes zero-terminated 8-bit texts (paths, DDMMYY dates with the
 * year counted from 2000, decimal document and user numbers) and returns a
 * plain integer code: 0 is success for the report, signature and version
 * exports; the download exports return their protocol's codes (1 done).
 * The library is not reentrant: one call at a time, from one thread.
 */
#ifndef TAVIDREL_H
#define TAVIDREL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Calling conventions: every export uses the standard convention of 32-bit
 * Windows libraries, in which the callee removes the arguments; TAVI_CDECL
 * names the C convention for front ends that need it. Off Windows both
 * macros are empty. */
#if defined(_WIN32) && !defined(_WIN64)
#define TAVI_STDCALL __stdcall
#define TAVI_CDECL __cdecl
#else
#define TAVI_STDCALL
#define TAVI_CDECL
#endif

#if defined(_WIN32)
#define TAVI_API __declspec(dllexport)
#elif defined(__GNUC__)
#define TAVI_API __attribute__((visibility("default")))
#else
#define TAVI_API
#endif

/* Argument conventions:
 *  - paths and texts: zero-terminated 8-bit texts (code page 1252);
 *  - dates: "DDMMYY" (year 2000 + YY); the report exports also take
 *    DD/MM/YY, DD-MM-YY and DDMMYYYY;
 *  - kind, first, last: the number range of a report: kind is the printer's
 *    user number (one byte) whose documents are counted, first and last the
 *    inclusive range of COO numbers (Z-reduction numbers for
 *    TaviFindDateDownloadCRZ);
 *  - output buffers: their minimum sizes are given at each export.
 * Common codes of the report exports: 0 done; 1 the input cannot be opened
 * or prepared (a signed input that cannot be unpacked, a detail tape that
 * cannot be opened, an input that is not a regular file, a working-copy
 * name that a file already holds), the output names one of the call's
 * files or is not a regular file, or the dump changed while it was walked
 * (no report is left then); 2 the detail-tape memory reports an unreadable sector;
 * 3 a date does not convert. */

/* ---- Text and RTF reports of the detail tape ------------------------------ */

/* Plain-text report of the documents of the number range [first, last] of
 * the given kind. Common codes. */
TAVI_API int TAVI_STDCALL TaviGeraTxtPorCOO(const char* dumpPath, const char* outPath,
                                            uint8_t kind, uint32_t first, uint32_t last);

/* Plain-text report from the start day 00:00:00 to the end day 23:59:59.
 * Common codes. */
TAVI_API int TAVI_STDCALL TaviGeraTxtPorData(const char* dumpPath, const char* outPath,
                                             const char* startDate, const char* endDate);

/* Plain-text report of the whole detail tape. Common codes. */
TAVI_API int TAVI_STDCALL TaviGeraTxtTotal(const char* dumpPath, const char* outPath);

/* As TaviGeraTxtTotal, with the print-flash setting for this one call.
 * Common codes. */
TAVI_API int TAVI_STDCALL TaviGeraTxtTotalPrintFlash(const char* dumpPath, const char* outPath);

/* RTF report of a number range. Common codes. */
TAVI_API int TAVI_STDCALL TaviGeraRtfPorCOO(const char* dumpPath, const char* outPath,
                                            uint8_t kind, uint32_t first, uint32_t last);

/* RTF report of a date range. Common codes. */
TAVI_API int TAVI_STDCALL TaviGeraRtfPorData(const char* dumpPath, const char* outPath,
                                             const char* startDate, const char* endDate);

/* RTF report of the whole detail tape. Common codes. */
TAVI_API int TAVI_STDCALL TaviGeraRtfTotal(const char* dumpPath, const char* outPath);

/* ---- XML file of receipts -------------------------------------------------- */

/* XML file of the fiscal receipts of a number range. Common codes. */
TAVI_API int TAVI_STDCALL TaviGeraXmlPorCOO(const char* dumpPath, const char* outPath,
                                            uint8_t kind, uint32_t first, uint32_t last);

/* XML file of the fiscal receipts of a date range. Common codes. */
TAVI_API int TAVI_STDCALL TaviGeraXmlPorData(const char* dumpPath, const char* outPath,
                                             const char* startDate, const char* endDate);

/* XML file of the fiscal receipts of the whole detail tape. Common codes. */
TAVI_API int TAVI_STDCALL TaviGeraXmlTotal(const char* dumpPath, const char* outPath);

/* ---- Access database of all commands --------------------------------------- */
/* Codes: the common ones, and 5 when the report database cannot be created
 * or written whole (a failed write, read, sync or close of it; an older
 * file of that name is kept as it was).
 * mdbPath must be writable: TaviGeraMdbPorData replaces the last four
 * characters of mdbPath by ".mdb" in the caller's buffer when mdbPath names
 * the dump itself. */

/* Database of the whole detail tape. */
TAVI_API int TAVI_STDCALL TaviGeraMdbTotal(const char* dumpPath, char* mdbPath);

/* Database of the documents of a number range. */
TAVI_API int TAVI_STDCALL TaviGeraMdbPorCOO(const char* dumpPath, char* mdbPath, uint8_t kind,
                                            uint32_t first, uint32_t last);

/* Database of the documents of a date range. */
TAVI_API int TAVI_STDCALL TaviGeraMdbPorData(const char* dumpPath, char* mdbPath,
                                             const char* startDate, const char* endDate);

/* ---- Searches and listings ------------------------------------------------- */

/* Dates of the first and the last document of a number range, written as
 * "DD/MM/YYYY" into firstOut and lastOut (11 bytes each). Common codes, and
 * 7 when no date was found (the buffers are then left as they were). */
TAVI_API int TAVI_STDCALL TaviFindDateDownloadCOO(const char* dumpPath, uint8_t kind,
                                                  uint32_t first, uint32_t last, char* firstOut,
                                                  char* lastOut);

/* As TaviFindDateDownloadCOO, for a range of Z reductions. */
TAVI_API int TAVI_STDCALL TaviFindDateDownloadCRZ(const char* dumpPath, uint8_t kind,
                                                  uint32_t first, uint32_t last, char* firstOut,
                                                  char* lastOut);

/* Listing of the DAV documents of a date range, one line per document, in
 * a file named after the dump with ".paf" appended. Common codes. */
TAVI_API int TAVI_STDCALL TaviGeraDAVsEmitidos(const char* dumpPath, const char* startDate,
                                               const char* endDate);

/* ---- Ato COTEPE register files (tipo E records) ---------------------------- */
/* registerGroup is a decimal text: 0 fiscal memory only, 1 detail tape,
 * 2 both, 3 documents records of a scanner-made image, 4 an ".rfd" file.
 * The thirteen identification texts are, in order: CRZ, CRO, COO, GNF, CCF,
 * a further counter, an unused text, GRG, a further counter, CFD, the grand
 * total, the ECF number and the option text (first letter "B": write E03).
 * The replay's values replace the caller's where the replay has them.
 * A null text counts as an empty text; a control character (0x00 to 0x1F,
 * 0x7F) in an identification text is written as a blank, with a log line.
 * Codes: 0 written; 1 a signed input cannot be prepared (group 3: the dump
 * cannot be opened), the dump cannot be read or mapped (its identification
 * or its fiscal memory included), the file cannot be written whole (a
 * failed create, write, read-back or close of a work file or of the output;
 * an older file of that name is kept as it was), or group 4 on an input
 * that is not an ".rfd" file;
 * 2 the detail-tape memory reports an unreadable sector (a dump of zeros,
 * say); 3 a date does not convert or a range is reversed (the end day
 * before the start day); -1 a register group that is no number of the
 * list ("", "x", 7), no reduction found or a mode outside the listed ones.
 * A refused call leaves no file. */

/* The register file of the period [startDate, endDate]. */
TAVI_API int TAVI_STDCALL TaviGeraRegistrosTipoE(
    const char* dumpPath, const char* outPath, const char* startDate, const char* endDate,
    const char* unused1, const char* unused2, const char* modelName, const char* registerGroup,
    const char* crz, const char* cro, const char* coo, const char* gnf, const char* ccf,
    const char* counter6, const char* text7, const char* grg, const char* counter9,
    const char* cfd, const char* grandTotal, const char* ecfNumber, const char* option);

/* As TaviGeraRegistrosTipoE, in the CAT52 form. */
TAVI_API int TAVI_STDCALL TaviGeraRegistrosTipoE_CAT52(
    const char* dumpPath, const char* outPath, const char* startDate, const char* endDate,
    const char* unused1, const char* unused2, const char* modelName, const char* registerGroup,
    const char* crz, const char* cro, const char* coo, const char* gnf, const char* ccf,
    const char* counter6, const char* text7, const char* grg, const char* counter9,
    const char* cfd, const char* grandTotal, const char* ecfNumber, const char* option);

/* As TaviGeraRegistrosTipoE, in file-layout version 2. */
TAVI_API int TAVI_STDCALL TaviGeraRegistrosTipoE_V2(
    const char* dumpPath, const char* outPath, const char* startDate, const char* endDate,
    const char* unused1, const char* unused2, const char* modelName, const char* registerGroup,
    const char* crz, const char* cro, const char* coo, const char* gnf, const char* ccf,
    const char* counter6, const char* text7, const char* grg, const char* counter9,
    const char* cfd, const char* grandTotal, const char* ecfNumber, const char* option);

/* As TaviGeraRegistrosTipoE, in the CAT52 form and file-layout version 2. */
TAVI_API int TAVI_STDCALL TaviGeraRegistrosTipoE_CAT52_V2(
    const char* dumpPath, const char* outPath, const char* startDate, const char* endDate,
    const char* unused1, const char* unused2, const char* modelName, const char* registerGroup,
    const char* crz, const char* cro, const char* coo, const char* gnf, const char* ccf,
    const char* counter6, const char* text7, const char* grg, const char* counter9,
    const char* cfd, const char* grandTotal, const char* ecfNumber, const char* option);

/* The register file of part of the tape. selector (first character):
 * "0" first and last are DDMMYY dates; "1" document numbers (decimal);
 * "4" dates, in the second date form. Codes as above, and -1 when
 * registerGroup or selector is empty, 3 for any other selector, for
 * numbers without a digit ("abc"), negative or reversed, and for dates
 * that are reversed. */
TAVI_API int TAVI_STDCALL TaviGeraRegistrosParciaisTipoE(
    const char* dumpPath, const char* outPath, const char* selector, const char* first,
    const char* last, const char* unused1, const char* unused2, const char* modelName,
    const char* registerGroup, const char* crz, const char* cro, const char* coo,
    const char* gnf, const char* ccf, const char* counter6, const char* text7, const char* grg,
    const char* counter9, const char* cfd, const char* grandTotal, const char* ecfNumber,
    const char* option);

/* ---- Tax files ------------------------------------------------------------- */

/* Sintegra file of one calendar month. The ten values of records 10 and 11
 * follow the period (a control character in them is written as a blank,
 * with a log line); registerFlags selects the records (bit 0 60M, bit 1
 * 60A, bit 2 60D, bit 3 60I, bit 4 60R, bit 5 75). Codes: 0 written (a
 * month without a Z reduction gives an empty file); 1 the input cannot be
 * opened or prepared, or has no detail-tape sections; 3 month outside 1..12
 * or year before 1970 (or after 2099); 4 the output cannot be opened or
 * written whole, or the scratch item database cannot be made, written or
 * read (an older file of that name is kept as it was). */
TAVI_API int TAVI_STDCALL TaviGeraSintegra(const char* dumpPath, const char* outPath, int year,
                                           int month, const char* name, const char* street,
                                           uint32_t streetNumber, const char* complement,
                                           const char* district, const char* cep,
                                           const char* municipality, const char* telephone,
                                           const char* fax, const char* contact,
                                           uint8_t registerFlags);

/* SPED Fiscal file of a period, ECF registers only. profile: 'A', 'B', 'C'
 * or 'T'. pisRate and cofinsRate are decimal texts in ten-thousandths,
 * from 0 to 10000 (digits, a fraction after a point allowed; empty is 0).
 * A control character in cfop, observationCode, name or municipalityCode
 * is written as a blank, with a log line. Codes: 0 done; 1 a signed input
 * cannot be prepared, the dump cannot be read or mapped (its fiscal memory
 * included) or has no sections, or the file cannot be written whole (a
 * work file or the output; an older file of that name is kept as it was); 2 the detail-tape memory reports an unreadable
 * sector (a dump of zeros, say); 3 a date does not convert; -1 another
 * profile byte, or a rate that is not one ("abc", "-5", "10001"). A
 * refused call leaves no file. */
TAVI_API int TAVI_STDCALL TaviGeraSpedFiscalECF(const char* dumpPath, const char* outPath,
                                                const char* startDate, const char* endDate,
                                                uint8_t profile, const char* cfop,
                                                const char* observationCode,
                                                const char* pisRate, const char* cofinsRate);

/* As TaviGeraSpedFiscalECF, the complete file, with the taxpayer name and
 * the municipality code. */
TAVI_API int TAVI_STDCALL TaviGeraSpedFiscalCompleto(
    const char* dumpPath, const char* outPath, const char* startDate, const char* endDate,
    uint8_t profile, const char* cfop, const char* observationCode, const char* pisRate,
    const char* cofinsRate, const char* name, const char* municipalityCode);

/* ---- Fiscal-memory reports --------------------------------------------------- */

/* Fiscal-memory reading as plain text. type: its first character selects
 * the reading ("d"/"c": simplified, others complete); from and to: exactly
 * six characters each, dates DDMMYY or reduction numbers. Codes: 0 done
 * (also with an empty report when the dump cannot be mapped); 1 a signed
 * input cannot be prepared, the output cannot be written or names one of
 * the call's files, or the dump changed while it was read; 7 the emulated
 * printer refused the reading, or from or to is not six characters. */
TAVI_API int TAVI_STDCALL TaviRelatorioMFTxt(const char* dumpPath, const char* outPath,
                                             const char* type, const char* from, const char* to);

/* As TaviRelatorioMFTxt, as RTF. */
TAVI_API int TAVI_STDCALL TaviRelatorioMFRtf(const char* dumpPath, const char* outPath,
                                             const char* type, const char* from, const char* to);

/* Integrity of the fiscal-memory image: written, good and damaged cells of
 * its six areas, as text, or for mode 1 as a 41-byte binary record.
 * Codes: 0 written; 17 the dump cannot be mapped or the output created. */
TAVI_API int TAVI_STDCALL TaviDLLVerifyMFFileIntegrity(const char* dumpPath, const char* outPath,
                                                       int mode);

/* Fiscal situation at the end of the day dateDdmmyy: the X reading of the
 * printer state replayed up to then, as plain text. Codes: 0 done; 1 a
 * signed input cannot be prepared, the dump cannot be read or mapped, or
 * the output cannot be written whole; 3 the date does not convert. */
TAVI_API int TAVI_STDCALL TaviRecuperaSituacaoFiscal(const char* dumpPath, const char* outPath,
                                                     const char* dateDdmmyy);

/* ---- Downloads from the printer -------------------------------------------- */
/* port: "USB" for the USB link, else the name of a serial port. Number
 * arguments are decimal texts. The codes are the protocol's: 1 done (0 for
 * the signed downloads, which end with the signature trailer appended);
 * 0 link failure or refused command; 3 no answer; -8 the output file cannot
 * be opened; 7 a date text that is not DDMMYY; 8 first date after the last;
 * 9 a COO missing; 10 user missing or above 999; 11 first COO above the
 * last; 17 the trailer or key file cannot be written; 255 the signature
 * cannot be read or the signed download was refused; -1 a selector or mode
 * outside the listed ones. */

/* The fiscal-memory image. */
TAVI_API int TAVI_STDCALL TaviDownloadMF(const char* port, const char* outPath);

/* The detail-tape image. selector (first character): "0" all, "1" the dates
 * first..last (DDMMYY), "2" the COO range first..last of the given user. */
TAVI_API int TAVI_STDCALL TaviDownloadMFD(const char* port, const char* outPath,
                                          const char* selector, const char* first,
                                          const char* last, const char* user);

/* mode 1: the detail-tape data between two addresses, as received; mode 2:
 * appends the signature trailer to the file that a mode-1 call wrote. */
TAVI_API int TAVI_STDCALL TaviDownloadMFDByAddress(const char* port, const char* outPath,
                                                   const char* kind, const char* start,
                                                   const char* end, const char* number,
                                                   int32_t mode);

/* The software-basic image. */
TAVI_API int TAVI_STDCALL TaviDownloadSB(const char* port, const char* outPath);

/* The memory of a printer of the NFC-e kind. */
TAVI_API int TAVI_STDCALL TaviDownloadPrinterNFCE(const char* port, const char* outPath);

/* The printer's public key, written as a text file. */
TAVI_API int TAVI_STDCALL TaviDownloadPublicKey(const char* port, const char* outPath);

/* Signed detail-tape download; arguments as TaviDownloadMFD. */
TAVI_API int TAVI_STDCALL TaviDownloadRQK(const char* port, const char* outPath,
                                          const char* selector, const char* first,
                                          const char* last, const char* user);

/* Signed fiscal-memory download. */
TAVI_API int TAVI_STDCALL TaviDownloadMFK(const char* port, const char* outPath);

/* Signed software-basic download. */
TAVI_API int TAVI_STDCALL TaviDownloadSBK(const char* port, const char* outPath);

/* Makes the printer print its detail tape. selector (first character): "0"
 * the whole period; "1" the COO range a..b of user c; "2" the dates a..b.
 * Codes: 0 the printer answered; -1 a bad selector or date, or no answer. */
TAVI_API int TAVI_STDCALL TaviImprimeFitaDetalhe(const char* port, const char* selector,
                                                 const char* a, const char* b, const char* c);

/* ---- Signatures and identification ------------------------------------------ */

/* Checks the signature trailer of a signed file against the key file.
 * Codes: 0 valid; 17 the work files cannot be made (no trailer, files that
 * cannot be opened); 22 the key file is not hexadecimal text; 255 the
 * signature does not match. */
TAVI_API int TAVI_STDCALL TaviValidate(const char* signedPath, const char* keyPath);

/* Checks the payload of a scanner-made image against a signature file.
 * Codes as TaviValidate. */
TAVI_API int TAVI_STDCALL TaviValidatePDF417(const char* scannedPath, const char* signaturePath,
                                             const char* keyPath);

/* Appends the EAD record (the signed digest of the file) to the file.
 * Codes: 0 written; 17 the file cannot be opened or read. */
TAVI_API int TAVI_STDCALL TaviDLLGeraRegistroEAD(const char* path);

/* Model and serial number of the printer, replayed from the detail tape;
 * model21 and serial21 receive 21 bytes each. Codes: 0 done; 1 the file or
 * its detail tape cannot be opened; 2 an unreadable sector. */
TAVI_API int TAVI_STDCALL TaviDLLGetPrinterInfoFromPDFMFDFile(const char* path, char* model21,
                                                              char* serial21);

/* Model and serial number from the identification record of the dump, each
 * a zero-terminated text of at most 20 characters (buffers of 21 bytes).
 * Codes: 0 (also for a missing file: the buffers are then left as they
 * were); 1 a signed input cannot be prepared, or the path is not a regular
 * file, cannot be read or is too short to hold the record (the buffers are
 * left as they were). */
TAVI_API int TAVI_STDCALL TaviDLLGetPrinterModelAndSerialNumber(const char* path, char* model,
                                                                char* serial);

/* ---- Version ------------------------------------------------------------ */

/* Writes the library's file version as eight digits ("%02u%02u%02u%02u" of
 * major, minor, build and revision) and a zero byte; out must hold 10 bytes.
 * 0 on success, 7 when out is null or no version is known. */
TAVI_API int TAVI_STDCALL TaviVersaoDll(char* out);

/* ---- PDF417 capture ---------------------------------------------------------- */

/* Starts a batch of bitmaps that will make the detail-tape image at
 * imagePath. Returns 0. */
TAVI_API int TAVI_STDCALL TaviOpenPdf417ToMfd(const char* imagePath);

/* Adds one bitmap file to the open batch. Codes: 0 added; 7 no open batch. */
TAVI_API int TAVI_STDCALL TaviAddBmpFile(const char* bitmapPath);

/* Decodes the bitmaps of the batch, writes the image and ends the batch.
 * Codes: 0 the image was written (other problems are shown in message
 * boxes); 7 no open batch, or no image could be written. */
TAVI_API int TAVI_STDCALL TaviClosePdf417ToMfd(void);

/* Reads the symbols of one detail-tape section with the serial scanner in
 * the reading dialog and writes the image to imagePath. The first argument
 * is not used. Without a window the reading starts at once on the
 * profile's scanner port and runs until every symbol is in, or until it is
 * stopped, the port's input ends or the time limit of the settings passes.
 * Codes: 0 the image was written; 7 otherwise. */
TAVI_API int TAVI_STDCALL TaviLeituraPDF417Dlg(uint32_t unused, const char* imagePath);

#ifdef __cplusplus
}
#endif

#endif /* TAVIDREL_H */
