// Process entry: everything happens in run().
#include "lib/run.h"

int main(int argc, char** argv) { return vimra::lib::run(argc, argv); }
