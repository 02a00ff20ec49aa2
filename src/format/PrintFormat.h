// printf-style formatting of the print stream without the C library's
// stream machinery: the render handlers format hundreds of thousands of short
// texts per report, and vsnprintf costs more than everything else they do.
//
// FormatPrintText formats the conversions the handlers use, byte for byte as
// vsnprintf does:
//   %%                 a percent sign
//   %c                 one byte (a zero byte too), blank-padded to the width
//   %s                 a string, at most precision bytes, blank-padded
//   %d %i %u %x %X     int, unsigned (l: long, ll: long long), with the
//                      minimum digit count of the precision, zero-padded to
//                      the width with flag 0 (ignored when a precision is
//                      given), blank-padded otherwise
// with flag '-' (left-aligned), a width and a precision given as digits or
// '*'. Anything else (other flags, h and hh, z, floating point, wide texts,
// %n, a null string, '0' with %c or %s) is refused before a byte is written
// and the caller formats with vsnprintf.
#pragma once

#include <cstdarg>
#include <cstddef>

// Formats into out (capacity bytes, at least 1: the result cut to capacity -
// 1 bytes and zero-terminated there) and answers the length of the whole
// result, as vsnprintf does; -1 when format holds a conversion that is not
// handled here (out then holds nothing to rely on, args is spent).
int FormatPrintText(char* out, std::size_t capacity, const char* format, va_list args);

