// The system's entry point of an executable: the command line as it is given.
#include "platform/console.h"

int main(int argc, char** argv) { return hv::ProgramMain(std::vector<std::string>(argv, argv + argc)); }
