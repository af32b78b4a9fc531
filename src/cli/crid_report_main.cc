/*
 * Sees to the standard descriptors before crid_report() runs, whose status it returns.
 */
#include "cli/tool.h"

int main(int argc, char** argv) {
  keep_standard_descriptors();
  return crid_report(argc, argv);
}
