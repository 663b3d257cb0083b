// Process entry: everything happens in run(). Whether this executable is the
// program or a test instance of it is fixed here, when it is compiled.
#include "config/app_context.h"
#include "lib/run.h"

#ifdef VIMRA_TEST_INSTANCE
constexpr vimra::config::Instance kInstance = vimra::config::Instance::Test;
#else
constexpr vimra::config::Instance kInstance = vimra::config::Instance::Release;
#endif

int main(int argc, char** argv) { return vimra::lib::run(argc, argv, kInstance); }
