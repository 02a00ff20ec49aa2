/* The public header must compile as C99: front ends written in C include it.
 * _Generic is not used, so that the check also holds for plain C99; the C++
 * test pins the signatures. This file only has to compile. */
#include "tavidrel.h"

int TaviHeaderCompilesAsC(void);

int TaviHeaderCompilesAsC(void) {
  /* sizeof does not evaluate its operand, so nothing here needs the
   * exports to be defined. */
  return (int)(sizeof(TaviVersaoDll(0)) + sizeof(TaviClosePdf417ToMfd()));
}
