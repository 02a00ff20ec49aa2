// Opening a logger's detail-tape memory as every report driver does.
#pragma once

#include "emulation/ParentLogger.h"

// kLoggerOpened when the memory is usable.
inline constexpr int kLoggerOpened = -1;

// Maps the current input (g_DumpPath) read-only for the logger, after
// closing any other mapping of the dump; the memory's status goes to
// g_MfdStatus. The result is kLoggerOpened, or the driver's code for an
// unusable memory: 1 not usable, 2 an unreadable sector (the logger is then
// closed). A usable memory is lent to the emulated fiscal memory (the head
// copy), so that both read the same view.
int OpenLoggerMemory(CParentLogger& logger);

// The emulation's memory gives back the view it borrowed (after the
// logger's Close).
void ReleaseEmulationHead();

// The whole linear form of the current input replayed by a CRedZLogger (the
// dumps without valid header blocks), with the model of the dumps without a
// fiscal-memory image until the replay names one: kLoggerOpened when the
// stream was read, 1 or 2 as OpenLoggerMemory, or kLinearFormUnread when the
// memory opened but held no readable stream.
inline constexpr int kLinearFormUnread = -2;
int WalkLinearForm();
// The same walk through the caller's logger (one that writes its own output
// from the replay).
class CRedZLogger;
int WalkLinearForm(CRedZLogger& reduced);
