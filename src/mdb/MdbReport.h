// The driver of the report database: a dump replayed through a CDBLogger
// into a new database with the whole schema.
//
// The database is built under a short unique temporary name in the
// directory of its final path (".~mdb" and six characters, so that any
// final name the system accepts works) and renamed over the final name only
// when the report is complete (code 0). The directory is held open from the
// start: the temporary is made, renamed and removed through it, so a
// directory moved during the walk still gets the database (or loses its
// temporary). Until then an older file of that name is untouched, and after
// any other code it is still there as it was, and no new file is left
// behind: the temporary database and its journal, the logger, the document
// and the repaired copy of the dump are removed or closed on every exit (a
// temporary that cannot be removed is named in the log).
//
// Any failure of the storage under the database while it is written (a
// write, read, sync or close of the file, its journal or SQLite's temporary
// store, a failed commit) fails the report with 5: the rest of the walk
// writes nothing and the temporary is removed.
//
// GenerateMdbReport steps: the final path must not name the input or its
// repaired copy (5); the database with its 38 tables is created (5 when it
// cannot be); the input is decided (ReportInput: a damaged dump is read
// through its repaired copy unless the context says the dump starts with
// tape pages); the logger opens the detail-tape memory (1 not usable, 2 an
// unreadable sector); the walk writes the rows (by number range, by date or
// whole); the dump itself is stored in the database; the logger is closed
// and deleted, the engine ended (AfxDaoTerm closes the database), and the
// database renamed into place.
//
// Inputs that this driver does not read: an ".rfd" file and a dump without
// valid section headers (its linear form): both give 1, with a log line.
#pragma once

#include "format/Types.h"
#include "platform/OleTypes.h"
#include "reports/ExportContext.h"

class CDBLoggerDoc;

// Code of the database exports when the report database cannot be made.
constexpr int kReportDatabaseNotCreated = 5;

// Creates the report database named by app.text (under its temporary name,
// see the file head) with all its tables and default rows, in one
// transaction. The document owns the database (m_pDatabase); null after a
// reported failure (nothing is left on disk).
CDBLoggerDoc* CreateReportDatabase(CTavidrelApp& app);

// mode kReportByRange (kind, first, last), kReportByDate (the days of start
// to end), kReportWhole; any other mode walks nothing. The codes of the file
// head.
int GenerateMdbReport(ExportContext& context, CTavidrelApp& app, const char* inPath, const char* mdbPath, int mode,
                      u8 kind, u32 first, u32 last, const COleDateTime& start, const COleDateTime& end);
