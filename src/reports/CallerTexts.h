// The texts that a caller hands to an export for its files (a taxpayer's
// name and address, a CFOP, identification counters).
//
// The tax files are fixed-width (Sintegra, the register file) or delimited
// by "|" and CR LF (SPED): a control character in such a text (CR, LF, a
// zero byte, any byte 0x00 to 0x1F or 0x7F) would split a record or shift
// the fields after it. Each one becomes a blank, once, where the text enters
// the export, and the log says which field was changed. Every other byte
// (code page 1252 letters included) stays as the caller gave it.
#pragma once

#include <string>

// The text (null counts as empty) with each control character written as a
// blank; when there was one, a log line names field.
std::string CallerText(const char* text, const char* field);
