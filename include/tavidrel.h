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

#ifdef __cplusplus
extern "C" {
#endif

/* Calling conventions: the library's exports use the standard convention of
 * 32-bit Windows libraries, two of them the C convention; off Windows both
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

/* ---- Version ------------------------------------------------------------ */

/* Writes the library's file version as eight digits ("%02u%02u%02u%02u" of
 * major, minor, build and revision) and a zero byte; out must hold 10 bytes.
 * 0 on success, 7 when out is null or no version is known. */
TAVI_API int TAVI_STDCALL TaviVersaoDll(char* out);

#ifdef __cplusplus
}
#endif

#endif /* TAVIDREL_H */
