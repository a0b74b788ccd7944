#include "platform/process.h"

int main(int argc, char** argv) {
  harrowick::platform::record_process_start(argc, argv);
  return 0;
}
