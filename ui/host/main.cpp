#include "velmora/not_available.hpp"

int main() { velmora::exit_not_available("velmora_ui"); }
