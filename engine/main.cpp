#include "engine_app.hpp"

int main(int argc, char** argv) { return velmora::engine::runEngine(argc, argv); }
