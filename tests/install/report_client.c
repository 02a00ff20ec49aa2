/* A front end as a user would write it: built against the installed
 * library with pkg-config, it reports a dump as text and prints the
 * printer identity. Usage: report_client DUMP OUT */
#include <stdio.h>
#include <string.h>

#include <tavidrel.h>

int main(int argc, char** argv) {
  char version[10];
  char model[21];
  char serial[21];
  int code;
  if (argc != 3) {
    fprintf(stderr, "usage: report_client DUMP OUT\n");
    return 2;
  }
  if (TaviVersaoDll(version) != 0 || strlen(version) != 8) return 3;
  code = TaviGeraTxtTotal(argv[1], argv[2]);
  if (code != 0) {
    fprintf(stderr, "TaviGeraTxtTotal returned %d\n", code);
    return 1;
  }
  memset(model, 0, sizeof model);
  memset(serial, 0, sizeof serial);
  code = TaviDLLGetPrinterModelAndSerialNumber(argv[1], model, serial);
  if (code != 0) return 4;
  printf("%s\n%s\n%s\n", version, model, serial);
  return 0;
}
