// The tool's entry point on POSIX: the arguments are bytes, as the library takes paths here.
#include "tool_main.h"

int main(int argc, char** argv) { return flat::cli::tool_main(argc, argv); }
