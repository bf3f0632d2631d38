#include "run.hpp"

int main(int argc, char** argv) { return quarn_cli::main_entry(argc, argv); }
