// The report of database errors, and the guard that every database writer of
// the report works under.
//
// A DAO error never reaches the user as a message box: its text goes to the
// log file, in three parts, and the operation returns false so that its
// caller rolls the command back:
//
//   "Status OLE/COM:\n" <text of the OLE status>   (dropped when the status
//                                                   has no text)
//   "Status DAO/MFC:\n" <text of the DAO code>      (dropped likewise)
//   "Erro: <engine error>\nOrigem: <source>\n"      (or the unknown-error text
//                                                   when the error carries no
//                                                   engine information)
//   "\n"
//
// A lack of memory (std::bad_alloc) is shown in the box "Out of memory\n\n
// File: <unit>\nLine: <line>", caption "Error". Other exceptions pass.
#pragma once

#include <new>
#include <string>

#include "dao/DaoException.h"

// The log text of a DAO error (e may be null), before the log's own line
// ends.
std::string FormatDaoError(const CDaoException* e);

// Appends the text of e to the log and returns false, the result its caller
// takes as its own.
bool ReportDaoError(const CDaoException* e);

// The out-of-memory box, naming the source unit (its file name without
// folders) and the line of the guard.
void ReportOutOfMemory(const char* sourceFile, int line);

// The box of a file error: "<message>\nArquivo: <path>" (the message cut to
// 1,024 characters), caption "Erro", error icon.
void ReportFileError(const std::string& message, const std::string& path);

// Runs work (a callable returning bool) under the error guard: its result,
// or false after a DAO error (logged) or a lack of memory (shown).
template <class Work>
bool GuardDaoWork(const char* sourceFile, int line, Work&& work) {
  try {
    return work();
  } catch (const CDaoException& e) {
    return ReportDaoError(&e);
  } catch (const std::bad_alloc&) {
    ReportOutOfMemory(sourceFile, line);
    return false;
  }
}

#define TAVI_DAO_GUARD(work) GuardDaoWork(__FILE__, __LINE__, work)
