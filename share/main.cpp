#include "core/share_service.hpp"

int main() { return velmora::share::runShareService(); }
