// Module-wide values that the report drivers and walks set before and while
// the detail tape is read, and that the decoder and the emulated printer read.
//
//   g_CurrentDumpModel     20-character blank-padded model name of the dump
//                          being read, zero-terminated; the model-feature
//                          lookup uses it for a model of 20 blanks.
//   g_MfdStatus            status of the logger's detail-tape memory as
//                          opened (2: memory not initialised yet).
//   g_ItemThirdAmount      1 when item entries of the command stream may
//                          carry a third amount (set before each command).
//   g_SnapshotLengthBase   compressed size of the last state the walk
//                          compressed itself, less 6: the base of the guess
//                          for a snapshot stored without its length.
//   g_SnapshotLengthProbe  how many lengths the walk has tried, from 1.
//   g_SnapshotLengthGuessed set when a guessed length was used.
//   g_MfUnavailable        1 while the fiscal-memory part of the dump does not
//                          belong to the detail-tape section being walked
//                          (its readings cannot be reproduced).
//   g_SectionSearch        section-search option of the walks: set by the
//                          register generators before a register walk, set
//                          and cleared by the walk itself.
#pragma once

#include "format/Types.h"

extern char g_CurrentDumpModel[21];
extern u32 g_MfdStatus;
extern u8 g_ItemThirdAmount;
extern i32 g_SnapshotLengthBase;
extern i32 g_SnapshotLengthProbe;
extern u8 g_SnapshotLengthGuessed;
extern u8 g_MfUnavailable;
extern u8 g_SectionSearch;
